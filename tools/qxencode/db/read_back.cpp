/*
 * Decides whether a written batch landed as it was sent, by one of three routes chosen from the
 * rows read back. When the first of them carries a sent index, the database has compared the
 * values itself and just indexes and flags are checked. Otherwise the rows are compared side by
 * side while their keys line up, and looked up by key once they do not. Each route fails with
 * false and a reason in why; nothing here touches the database, so undoing the batch is left to
 * the caller.
 */
#include "db/read_back.h"

#include <unordered_map>

#include "db/key_text.h"

namespace qxencode {

namespace {

// Compares one row as it is now with what was sent for it.
bool Same(const Row& row, const WrittenRow& w, bool inPlace, bool raw) {
  // A written row must come back non-null, stored as the kind raw asks for and byte for byte the
  // new value. A row not written must still be what was read before, where two NULLs match without
  // looking at their bytes.
  if (row.write) return !w.null && w.blob == raw && w.value == row.newValue;
  const bool null = inPlace ? row.null : row.targetNull;
  return w.null == null && (null || w.value == (inPlace ? row.value : row.target));
}

std::string Unsent(const std::vector<Row>& rows, std::size_t begin, const std::string& keyName,
                   const std::string& kind, const std::string& which) {
  return kind + ": the write of the rows from " + keyName + " " + ShowKey(rows[begin].key) +
         " reached rows it was not sent (" + which + "): a trigger or rule changed the table";
}

std::string NotFound(const std::vector<Row>& rows, std::size_t begin, std::size_t missed,
                     const std::string& keyName, const std::string& kind) {
  return kind + ": " + std::to_string(missed) + " of the rows from " + keyName + " " +
         ShowKey(rows[begin].key) + " were not found again while writing";
}

// The database compared each row with what was sent: each sent row once.
bool CheckCompared(const std::vector<Row>& rows, std::size_t begin, std::size_t end,
                   const std::vector<WrittenRow>& back, std::size_t sent,
                   const std::string& keyName, const std::string& kind, std::string& why) {
  // Maps a sent index, which counts written rows only, to a place in rows: with writes at begin +
  // 1 and begin + 4, sent 0 means begin + 1 and sent 1 means begin + 4.
  std::vector<std::size_t> index;
  for (std::size_t i = begin; i < end; ++i) {
    if (rows[i].write) index.push_back(i);
  }
  std::vector<char> seen(index.size(), 0);
  for (const WrittenRow& w : back) {
    // A row without an index gets index.size(), one past the last valid one, and so fails the same
    // test as an index out of range.
    const std::size_t j = w.sent.value_or(index.size());
    if (j >= index.size() || seen[j] != 0) {
      why = Unsent(rows, begin, keyName, kind, "a row twice, or one of no key sent");
      return false;
    }
    seen[j] = 1;
    if (!w.matched) {
      why = kind + ": " + keyName + " " + ShowKey(rows[index[j]].key) +
            ": a trigger or rule changed the value written (the batch was rolled back)";
      return false;
    }
  }
  // The loop let through distinct indexes only, so the shortfall is the number of rows lost: 5
  // sent and 3 back leaves 2.
  if (back.size() < sent) {
    why = NotFound(rows, begin, sent - back.size(), keyName, kind);
    return false;
  }
  return true;
}

}  // namespace

bool CheckWritten(const std::vector<Row>& rows, std::size_t begin, std::size_t end,
                  const std::vector<WrittenRow>& back, bool complete, bool inPlace, bool raw,
                  const std::string& keyName, const std::string& kind, std::string& why) {
  std::size_t sent = 0;
  for (std::size_t i = begin; i < end; ++i) sent += rows[i].write ? 1u : 0u;
  const auto changed = [&](const RowKey& key) {
    why = kind + ": " + keyName + " " + ShowKey(key) +
          ": a trigger or rule changed the value written (the batch was rolled back)";
    return false;
  };
  if (!back.empty() && back[0].sent)
    return CheckCompared(rows, begin, end, back, sent, keyName, kind, why);
  // The rows mostly come back in the order they were sent (a range read
  // again, or PostgreSQL's RETURNING of the rows in their order): row by row.
  if (back.size() == (complete ? end - begin : sent)) {
    bool inOrder = true;
    // The size test above keeps j inside back, as one entry is used for each row not skipped. A
    // differing key is no failure yet, it just hands over to the lookup below; a differing value
    // under the right key is final.
    std::size_t j = 0;
    for (std::size_t i = begin; i < end && inOrder; ++i) {
      if (!complete && !rows[i].write) continue;
      const WrittenRow& w = back[j++];
      inOrder = w.key == rows[i].key;
      if (inOrder && !Same(rows[i], w, inPlace, raw)) return changed(w.key);
    }
    if (inOrder) return true;
  }
  std::unordered_map<std::string, std::size_t> at;
  for (std::size_t i = begin; i < end; ++i) {
    if (complete || rows[i].write) at.emplace(EncodeKey(rows[i].key), i);
  }
  std::vector<char> seen(end - begin, 0);
  std::size_t found = 0;
  for (const WrittenRow& w : back) {
    const auto hit = at.find(EncodeKey(w.key));
    if (hit == at.end() || seen[hit->second - begin] != 0) {
      why = Unsent(rows, begin, keyName, kind, keyName + " " + ShowKey(w.key));
      return false;
    }
    const Row& row = rows[hit->second];
    seen[hit->second - begin] = 1;
    // Rows that were not written do not count, because sent leaves them out too.
    found += row.write ? 1u : 0u;
    if (!Same(row, w, inPlace, raw)) return changed(w.key);
  }
  if (found < sent) {
    why = NotFound(rows, begin, sent - found, keyName, kind);
    return false;
  }
  return true;
}

}  // namespace qxencode
