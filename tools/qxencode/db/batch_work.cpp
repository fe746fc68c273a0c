#include "db/batch_work.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <new>

#include "db/key_text.h"
#include "db/read_back.h"
#include "db/table_rules.h"
#include "work/ordered_map.h"

namespace qxencode {

namespace {

// Rows a worker converts at a time at most, and (at least) the database
// writes at a time: one statement per write for PostgreSQL, whose round
// trips count; and the new values one statement sends at most.
constexpr std::size_t kChunkRows = 256;
constexpr std::size_t kWriteRows = 2048;
constexpr std::size_t kWriteBytes = std::size_t{256} << 20;
// The reader hands rows to the workers every so many rows, not at every
// chunk: each hand-over wakes them, and costs the reader a system call.
constexpr std::size_t kReadNotice = 8192;

bool Absent(bool null, const SecretBytes& value) { return null || value.empty(); }

}  // namespace

std::size_t ChunkRows(std::size_t limit, unsigned jobs) {
  return std::clamp<std::size_t>(limit / std::max(1u, jobs), 1, kChunkRows);
}

BatchWork::BatchWork(Dialect& db, const RowForms& forms, const TablePlan& plan, unsigned jobs)
    : db_(db),
      forms_(forms),
      plan_(plan),
      inPlace_(plan.into == plan.column),
      keyName_(qxencode::KeyName(plan.key)),
      jobs_(std::max(1u, jobs)) {}

BatchWork::~BatchWork() = default;

// Once a run: starting the workers for every batch cost more than a small
// batch's work (some 1 100 threads for a million rows).
bool BatchWork::StartWorkers(std::string& why) {
  if (map_ != nullptr) {
    if (!map_->Stopped()) return true;
    why = "the workers of the run stopped";
    return false;
  }
  // Unbounded: a batch itself bounds what is in flight, and its chunks are
  // put in while the rows are read, before any is taken out.
  map_ = std::make_unique<Map>(
      jobs_, Map::Limits{}, [this](Chunk& chunk, Local& w) { ClassifyRange(chunk.pass, w, chunk); },
      [](const Chunk&) { return std::size_t{0}; });
  if (map_->Start(why) == 0) {
    map_.reset();
    why = "cannot start the threads of the run";
    return false;
  }
  return true;
}

TextCount BatchWork::TakeText() {
  const TextCount text = text_;
  text_ = TextCount{};
  return text;
}

// A row without an old value: with --into, its new value may stand alone.
Outcome BatchWork::ClassifyAbsent(Pass pass, Local& w, const Row& row) const {
  if (inPlace_ || pass != Pass::Verify || !plan_.readTarget) return Outcome::Absent;
  if (Absent(row.targetNull, row.target)) return Outcome::Absent;
  return forms_.IsNew(row.target, w.scratch, w.other) ? Outcome::New : Outcome::Neither;
}

// A migration converts what the record says is old, through the one
// conversion path, but not a value already in the new form that is not
// text in the old one (a row whose key moved past the cursor after it was
// converted): such a row is not counted for the wrong-key judgement either.
Outcome BatchWork::MigrateRow(Local& w, Row& row, TextCount& text, Result& result) const {
  TextCount one;
  result = forms_.Convert(row.value, w.scratch, row.newValue, one);
  if (result.fatal()) return Outcome::Refused;
  const bool old = result.ok() && LooksLikeText(w.scratch.plain.data(), w.scratch.plain.size());
  if (!old && inPlace_ && forms_.IsNew(row.value, w.scratch, w.other)) {
    result = Result::Ok();
    return Outcome::New;
  }
  text.notText += one.notText;
  text.total += one.total;
  if (!result.ok()) return Outcome::Refused;
  row.write = true;
  return Outcome::Converted;
}

// What a row is, and for a catch-up its new value: only what the data says
// is old and not new is converted.
Outcome BatchWork::Classify(Pass pass, Local& w, Row& row, Result& result) {
  const bool old = forms_.IsOld(row.value, w.scratch, w.plain);
  if (pass == Pass::Old && !old) return Outcome::Neither;  // only the old rows are counted
  if (!inPlace_) {
    // --into: the old column is the truth; the new one must stand for it.
    const bool fresh =
        !Absent(row.targetNull, row.target) && forms_.IsNew(row.target, w.scratch, w.other);
    if (!old) return fresh ? Outcome::New : Outcome::Neither;
    if (fresh && (!forms_.NewDecodes() || w.other == w.plain)) return Outcome::New;
  } else {
    const bool fresh = forms_.IsNew(row.value, w.scratch, w.other);
    if (old && fresh) return Outcome::Ambiguous;
    if (!old) return fresh ? Outcome::New : Outcome::Neither;
  }
  if (pass != Pass::CatchUp) return Outcome::Old;
  result = forms_.MakeNew(w.plain, w.scratch, row.newValue);
  if (!result.ok()) return Outcome::Refused;
  row.write = true;
  return Outcome::Converted;
}

void BatchWork::ClassifyRange(Pass pass, Local& w, Chunk& chunk) {
  for (std::size_t i = chunk.begin; i < chunk.end; ++i) {
    Row& row = rows_[i];
    row.write = false;
    row.newValue.clear();
    Result result = Result::Ok();
    if (Absent(row.null, row.value)) {
      outcome_[i] = ClassifyAbsent(pass, w, row);
    } else if (pass == Pass::Migrate) {
      outcome_[i] = MigrateRow(w, row, chunk.text, result);
    } else {
      outcome_[i] = Classify(pass, w, row, result);
    }
    if (result.fatal()) {
      chunk.lost = result.reason();
      break;
    }
    if (outcome_[i] == Outcome::Refused) {
      row.write = false;
      row.newValue.clear();
      reason_[i] = result.reason();
    }
  }
  // Wiped between chunks: the plaintexts stay no longer than their rows' work.
  Release(w.scratch);
  w.plain.clear();
  w.other.clear();
}

bool BatchWork::WriteRange(std::size_t begin, std::size_t end, std::string& why) {
  // One statement's new values stay far below what a length of the
  // database's protocol can count (an int), however large the values.
  while (begin < end) {
    std::size_t stop = begin, bytes = 0;
    while (stop < end && (stop == begin || bytes + rows_[stop].newValue.size() <= kWriteBytes)) {
      if (rows_[stop].write) bytes += rows_[stop].newValue.size();
      ++stop;
    }
    bool complete = false;
    if (!db_.Write(rows_, begin, stop, back_, complete, why) ||
        !CheckWritten(rows_, begin, stop, back_, complete, inPlace_, plan_.rawTarget, keyName_,
                      db_.Kind(), why))
      return false;
    begin = stop;
  }
  return true;
}

// Takes the chunks in order and writes them in runs of kWriteRows at least;
// stops at a refused value (without keepGoing), for which the batch is
// rolled back.
bool BatchWork::WriteInOrder(std::size_t chunks, std::size_t& taken, std::size_t count, bool write,
                             bool keepGoing, std::string& why) {
  std::size_t written = 0;
  while (taken < chunks) {
    std::unique_ptr<Chunk> chunk = map_->Take();
    if (chunk == nullptr) {
      why = "out of memory";  // a worker stopped the map
      return false;
    }
    ++taken;
    text_.notText += chunk->text.notText;
    text_.total += chunk->text.total;
    if (!chunk->lost.empty()) {
      why = chunk->lost;  // a failure of the run, not refused values
      return false;
    }
    for (std::size_t i = chunk->begin; i < chunk->end && !keepGoing; ++i) {
      refused_ = refused_ || outcome_[i] == Outcome::Refused;
    }
    if (refused_) return true;  // the batch is rolled back: nothing more to write
    if (chunk->end - written < kWriteRows && chunk->end < count) continue;
    if (write && !WriteRange(written, chunk->end, why)) return false;
    written = chunk->end;
  }
  return true;
}

bool BatchWork::Run(Pass pass, const RowKey* after, std::size_t limit, bool write, bool keepGoing,
                    std::size_t& count, std::string& why) {
  return RunWith(
      pass, limit, write, keepGoing, count, why,
      [&](std::size_t& n, std::string& failed, const std::function<void(std::size_t)>& on) {
        return db_.ReadRange(after, limit, rows_, n, failed, kReadNotice, on);
      });
}

bool BatchWork::Scan(Pass pass, std::size_t limit, std::size_t& count, std::string& why) {
  return RunWith(pass, limit, false, true, count, why,
                 [&](std::size_t& n, std::string& failed, const std::function<void(std::size_t)>&) {
                   return db_.ScanNext(limit, rows_, n, failed);
                 });
}

bool BatchWork::RunWith(Pass pass, std::size_t limit, bool write, bool keepGoing,
                        std::size_t& count, std::string& why, const Read& read) {
  // Sized once per limit: the workers hold on to rows while the reader fills later ones.
  if (rows_.size() < limit) rows_.resize(limit);
  outcome_.assign(limit, Outcome::Absent);
  reason_.assign(limit, std::string());
  count = 0;
  refused_ = false;
  text_ = TextCount{};
  if (!StartWorkers(why)) return false;
  const std::size_t rows = ChunkRows(limit, jobs_);
  std::size_t put = 0, chunks = 0, taken = 0;
  const auto putUpTo = [&](std::size_t n, bool last) {
    while (put < n && (last || put + rows <= n)) {
      auto chunk = std::make_unique<Chunk>();
      chunk->pass = pass;
      chunk->begin = put;
      chunk->end = put = std::min(n, put + rows);
      chunks += map_->Put(std::move(chunk)) ? 1u : 0u;
    }
  };
  const std::function<void(std::size_t)> onRows = [&](std::size_t n) { putUpTo(n, false); };
  bool done = read(count, why, onRows);
  if (done) {
    putUpTo(count, true);
    done = WriteInOrder(chunks, taken, count, write, keepGoing, why);
  }
  // The workers hold on to no row of this batch past its end: the next
  // batch reads into the same rows.
  while (taken < chunks && map_->Take() != nullptr) ++taken;
  if (map_->OutOfMemory()) throw std::bad_alloc();
  return done;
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
