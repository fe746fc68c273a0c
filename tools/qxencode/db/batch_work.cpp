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

bool BatchWork::Run(Pass pass, const RowKey* after, std::size_t limit, bool write, bool keepGoing,
                    std::size_t& count, std::string& why) {
  // Sized once per limit: the workers hold on to rows while the reader fills later ones.
  if (rows_.size() < limit) rows_.resize(limit);
  outcome_.assign(limit, Outcome::Absent);
  reason_.assign(limit, std::string());
  const std::size_t most = (limit + kChunkRows - 1) / kChunkRows;
  std::vector<char> done(most, 0);
  std::size_t next = 0, available = 0;
  bool readDone = false, stop = false;
  count = 0;
  refused_ = false;
  std::mutex mutex;
  std::condition_variable chunkDone, rowsRead;
  auto work = [&](Worker& w) {
    for (;;) {
      std::size_t c = 0, end = 0;
      {
        std::unique_lock<std::mutex> lock(mutex);
        if (stop || next == most) return;
        c = next++;
        rowsRead.wait(lock, [&] { return stop || readDone || available >= (c + 1) * kChunkRows; });
        if (stop || c * kChunkRows >= available) return;  // the batch ended before this chunk
        end = std::min(available, (c + 1) * kChunkRows);
      }
      ClassifyRange(pass, w, c * kChunkRows, end);
      {
        std::lock_guard<std::mutex> lock(mutex);
        done[c] = 1;
      }
      chunkDone.notify_all();
    }
  };
  // With one worker this thread converts before it writes; with more, it
  // only writes.
  std::vector<std::thread> threads;
  const std::size_t helpers = workers_.size() > 1 ? std::min(workers_.size(), most) : 0;
  for (std::size_t w = 0; w < helpers; ++w) {
    try {
      threads.emplace_back(work, std::ref(workers_[w]));
    } catch (const std::system_error&) {
      break;  // fewer threads than asked: the rest converts below
    }
  }
  const std::function<void(std::size_t)> onRows = [&](std::size_t n) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      available = n;
    }
    rowsRead.notify_all();
  };
  const bool read = db_.ReadRange(after, limit, rows_, count, why, kReadNotice, onRows);
  {
    std::lock_guard<std::mutex> lock(mutex);
    available = read ? count : 0;
    readDone = true;
    stop = !read;
  }
  rowsRead.notify_all();
  if (!read) {
    for (std::thread& t : threads) t.join();
    return false;
  }
  const std::size_t chunks = (count + kChunkRows - 1) / kChunkRows;
  if (threads.empty()) work(workers_[0]);
  bool refused = false, failed = false;
  std::size_t written = 0;
  for (std::size_t c = 0; c < chunks && !failed; ++c) {
    {
      std::unique_lock<std::mutex> lock(mutex);
      chunkDone.wait(lock, [&] { return done[c] != 0; });
    }
    const std::size_t begin = c * kChunkRows, end = std::min(count, (c + 1) * kChunkRows);
    for (std::size_t i = begin; i < end && !keepGoing; ++i) {
      refused = refused || outcome_[i] == Outcome::Refused;
    }
    if (refused) break;  // the batch is rolled back: nothing more to write
    if (end - written < kWriteRows && c + 1 < chunks) continue;
    if (write && !WriteRange(written, end, why)) failed = true;
    written = end;
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    stop = true;
  }
  for (std::thread& t : threads) t.join();
  if (forms_.Lost(why)) return false;  // a failure of the run, not refused values
  if (failed) return false;
  refused_ = refused;
  return true;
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
