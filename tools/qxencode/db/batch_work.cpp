#include "db/batch_work.h"

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>

#include "db/key_text.h"
#include "db/read_back.h"
#include "db/table_rules.h"

namespace qxencode {

namespace {

// Rows a worker converts at a time, and (at least) the database writes at a
// time: one statement per write for PostgreSQL, whose round trips count.
constexpr std::size_t kChunkRows = 256;
constexpr std::size_t kWriteRows = 2048;
// The reader wakes the workers every so many rows, not at every chunk: each
// wake-up reaches all of them, and costs the reader a system call.
constexpr std::size_t kReadNotice = 8192;

bool Absent(bool null, const SecretBytes& value) { return null || value.empty(); }

}  // namespace

BatchWork::BatchWork(Dialect& db, const RowForms& forms, const TablePlan& plan, unsigned jobs)
    : db_(db),
      forms_(forms),
      plan_(plan),
      inPlace_(plan.into == plan.column),
      keyName_(qxencode::KeyName(plan.key)),
      workers_(std::max(1u, jobs)) {}

TextCount BatchWork::TakeText() {
  TextCount text;
  for (Worker& w : workers_) {
    text.notText += w.text.notText;
    text.total += w.text.total;
    w.text = TextCount{};
  }
  return text;
}

// What a row is, and for a converting pass its new value. A migration
// converts what the record says is old, but not a value that is already in
// the new form and not text in the old one (a row whose key moved past the
// cursor after it was converted); a catch-up converts only what the data
// says is old and not new.
Outcome BatchWork::Classify(Pass pass, Worker& w, Row& row, std::string& why) {
  if (Absent(row.null, row.value)) {
    if (inPlace_ || pass != Pass::Verify || !plan_.readTarget) return Outcome::Absent;
    // --into: a new value of a row without an old one is new.
    if (Absent(row.targetNull, row.target) || pass == Pass::Old) return Outcome::Absent;
    return forms_.IsNew(row.target, w.scratch, w.other) ? Outcome::New : Outcome::Neither;
  }
  const bool decoded = forms_.DecodeOld(row.value, w.scratch, w.plain, why);
  const bool old = decoded && RowForms::IsText(w.plain);
  if (pass == Pass::Old && !old) return Outcome::Neither;  // only the old rows are counted
  if (!inPlace_ && pass != Pass::Migrate) {
    // --into: the old column is the truth; the new one must stand for it.
    if (!old) return forms_.IsNew(row.target, w.scratch, w.other) ? Outcome::New : Outcome::Neither;
    if (!Absent(row.targetNull, row.target) && forms_.IsNew(row.target, w.scratch, w.other) &&
        (!forms_.NewDecodes() || w.other == w.plain))
      return Outcome::New;
    if (pass != Pass::CatchUp) return Outcome::Old;
  } else if (pass == Pass::Migrate) {
    if (!old && inPlace_ && forms_.IsNew(row.value, w.scratch, w.other)) return Outcome::New;
    if (!decoded) return Outcome::Refused;
    w.text.Add(w.plain.data(), w.plain.size());
  } else {
    const bool isNew = forms_.IsNew(row.value, w.scratch, w.other);
    if (old && isNew) return Outcome::Ambiguous;
    if (!old) return isNew ? Outcome::New : Outcome::Neither;
    if (pass != Pass::CatchUp) return Outcome::Old;
  }
  if (!forms_.MakeNew(w.plain, w.scratch, row.newValue, why)) return Outcome::Refused;
  row.write = true;
  return Outcome::Converted;
}

void BatchWork::ClassifyRange(Pass pass, Worker& w, std::size_t begin, std::size_t end) {
  for (std::size_t i = begin; i < end; ++i) {
    Row& row = rows_[i];
    row.write = false;
    row.newValue.clear();
    std::string why;
    outcome_[i] = Classify(pass, w, row, why);
    if (outcome_[i] == Outcome::Refused) {
      row.newValue.clear();
      reason_[i] = why;
    }
  }
}

bool BatchWork::WriteRange(std::size_t begin, std::size_t end, std::string& why) {
  bool complete = false;
  return db_.Write(rows_, begin, end, back_, complete, why) &&
         CheckWritten(rows_, begin, end, back_, complete, inPlace_, plan_.rawTarget, keyName_,
                      db_.Kind(), why);
}

// What the reader, the workers and the writer of one batch share.
struct BatchWork::Shared {
  std::mutex mutex;
  std::condition_variable chunkDone, rowsRead;
  std::vector<char> done;  // per chunk
  std::size_t next = 0, available = 0;
  bool readDone = false, stop = false;
};

// A worker takes the next chunk, waits until its rows are read, and
// classifies them, until the chunks or the rows run out.
void BatchWork::Work(Pass pass, Shared& sh, Worker& w) {
  for (;;) {
    std::size_t c = 0, end = 0;
    {
      std::unique_lock<std::mutex> lock(sh.mutex);
      if (sh.stop || sh.next == sh.done.size()) return;
      c = sh.next++;
      sh.rowsRead.wait(
          lock, [&] { return sh.stop || sh.readDone || sh.available >= (c + 1) * kChunkRows; });
      if (sh.stop || c * kChunkRows >= sh.available) return;  // the batch ended before this chunk
      end = std::min(sh.available, (c + 1) * kChunkRows);
    }
    ClassifyRange(pass, w, c * kChunkRows, end);
    {
      std::lock_guard<std::mutex> lock(sh.mutex);
      sh.done[c] = 1;
    }
    sh.chunkDone.notify_all();
  }
}

// Writes the converted rows chunk by chunk in order, as the workers finish
// them, in runs of kWriteRows at least; stops at a refused value.
bool BatchWork::WriteInOrder(Shared& sh, std::size_t count, bool write, bool keepGoing,
                             std::string& why) {
  const std::size_t chunks = (count + kChunkRows - 1) / kChunkRows;
  std::size_t written = 0;
  for (std::size_t c = 0; c < chunks; ++c) {
    {
      std::unique_lock<std::mutex> lock(sh.mutex);
      sh.chunkDone.wait(lock, [&] { return sh.done[c] != 0; });
    }
    const std::size_t begin = c * kChunkRows, end = std::min(count, (c + 1) * kChunkRows);
    for (std::size_t i = begin; i < end && !keepGoing; ++i) {
      refused_ = refused_ || outcome_[i] == Outcome::Refused;
    }
    if (refused_) return true;  // the batch is rolled back: nothing more to write
    if (end - written < kWriteRows && c + 1 < chunks) continue;
    if (write && !WriteRange(written, end, why)) return false;
    written = end;
  }
  return true;
}

bool BatchWork::Run(Pass pass, const RowKey* after, std::size_t limit, bool write, bool keepGoing,
                    std::size_t& count, std::string& why) {
  // Sized once per limit: the workers hold on to rows while the reader fills later ones.
  if (rows_.size() < limit) rows_.resize(limit);
  outcome_.assign(limit, Outcome::Absent);
  reason_.assign(limit, std::string());
  count = 0;
  refused_ = false;
  Shared sh;
  sh.done.assign((limit + kChunkRows - 1) / kChunkRows, 0);
  // With one worker this thread converts before it writes; with more, it
  // only writes.
  std::vector<std::thread> threads;
  const std::size_t helpers = workers_.size() > 1 ? std::min(workers_.size(), sh.done.size()) : 0;
  for (std::size_t w = 0; w < helpers; ++w) {
    try {
      threads.emplace_back([&, w] { Work(pass, sh, workers_[w]); });
    } catch (const std::system_error&) {
      break;  // fewer threads than asked: the rest converts below
    }
  }
  const std::function<void(std::size_t)> onRows = [&](std::size_t n) {
    {
      std::lock_guard<std::mutex> lock(sh.mutex);
      sh.available = n;
    }
    sh.rowsRead.notify_all();
  };
  const bool read = db_.ReadRange(after, limit, rows_, count, why, kReadNotice, onRows);
  {
    std::lock_guard<std::mutex> lock(sh.mutex);
    sh.available = read ? count : 0;
    sh.readDone = true;
    sh.stop = !read;
  }
  sh.rowsRead.notify_all();
  bool wrote = read;
  if (read) {
    if (threads.empty()) Work(pass, sh, workers_[0]);
    wrote = WriteInOrder(sh, count, write, keepGoing, why);
    {
      std::lock_guard<std::mutex> lock(sh.mutex);
      sh.stop = true;
    }
  }
  for (std::thread& t : threads) t.join();
  if (!read) return false;
  if (forms_.Lost(why)) return false;  // a failure of the run, not refused values
  return wrote;
}

std::string BatchWork::RefusedMessage() const {
  for (std::size_t i = 0; i < outcome_.size(); ++i) {
    if (outcome_[i] == Outcome::Refused) {
      return keyName_ + " " + ShowKey(rows_[i].key) + ": " + reason_[i] +
             "; the batch was rolled back";
    }
  }
  return {};
}

}  // namespace qxencode
