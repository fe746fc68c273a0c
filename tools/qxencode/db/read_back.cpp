#include "db/read_back.h"

#include <unordered_map>

#include "db/key_text.h"

namespace qxencode {

bool CheckWritten(const std::vector<Row>& rows, std::size_t begin, std::size_t end,
                  const std::vector<WrittenRow>& back, bool complete, bool inPlace, bool raw,
                  const std::string& keyName, const std::string& kind, std::string& why) {
  std::unordered_map<std::string, std::size_t> at;
  std::size_t sent = 0;
  for (std::size_t i = begin; i < end; ++i) {
    if (complete || rows[i].write) at.emplace(EncodeKey(rows[i].key), i);
    sent += rows[i].write ? 1u : 0u;
  }
  std::vector<char> seen(end - begin, 0);
  std::size_t found = 0;
  for (const WrittenRow& w : back) {
    const auto hit = at.find(EncodeKey(w.key));
    if (hit == at.end() || seen[hit->second - begin] != 0) {
      why = kind + ": the write of the rows from " + keyName + " " + ShowKey(rows[begin].key) +
            " reached rows it was not sent (" + keyName + " " + ShowKey(w.key) +
            "): a trigger or rule changed the table";
      return false;
    }
    const Row& row = rows[hit->second];
    seen[hit->second - begin] = 1;
    bool same = false;
    if (row.write) {
      ++found;
      same = !w.null && w.blob == raw && w.value == row.newValue;
    } else {
      const bool null = inPlace ? row.null : row.targetNull;
      same = w.null == null && (null || w.value == (inPlace ? row.value : row.target));
    }
    if (!same) {
      why = kind + ": " + keyName + " " + ShowKey(w.key) +
            ": a trigger or rule changed the value written (the batch was rolled back)";
      return false;
    }
  }
  if (found < sent) {
    why = kind + ": " + std::to_string(sent - found) + " of the rows from " + keyName + " " +
          ShowKey(rows[begin].key) + " were not found again while writing";
    return false;
  }
  return true;
}

}  // namespace qxencode
