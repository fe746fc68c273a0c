#include "db/migration.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "core/exit_status.h"
#include "core/text_check.h"
#include "db/state_table.h"
#include "report/messages.h"
#include "report/progress.h"
#include "work/ordered_map.h"

namespace qxencode {

namespace {

// The keys of refused rows listed with keepGoing; the count covers them all.
constexpr std::size_t kListedRefusals = 100;

// Rows a worker converts at a time, and (at least) the database writes at a
// time: one statement per write for PostgreSQL, whose round trips count.
constexpr std::size_t kChunkRows = 256;
constexpr std::size_t kWriteRows = 2048;
// The reader wakes the workers every so many rows, not at every chunk: each
// wake-up reaches all of them.
constexpr std::size_t kReadNotice = 1024;

enum class Outcome : std::uint8_t { Converted, Absent, Refused };

// Rows [begin, end) of a batch, converted by one worker.
struct Chunk {
  std::size_t begin = 0, end = 0;
  TextCount text;    // the plaintexts decoded
  std::string lost;  // a Fatal result: the run stops
};

struct BatchResult {
  std::vector<Outcome> outcome;
  std::vector<std::string> why;  // for refused rows
};

std::string Shown(const std::string& form) {
  const std::size_t slash = form.find('/');
  return slash == std::string::npos ? form
                                    : form.substr(0, slash) + " (" + form.substr(slash + 1) + ")";
}

class Migration {
 public:
  Migration(Database& db, const MigrationSettings& s, std::FILE* out)
      : db_(db), s_(s), out_(out), state_(db), jobs_(std::max(1u, s.jobs)) {}

  int Run() {
    std::string why;
    TableInfo info;
    if (!db_.Inspect(s_.request, info, why)) return Fail(why);
    // The names as declared, recorded and compared: in SQLite "PW" is pw.
    table_ = info.table;
    column_ = info.column;
    target_ = info.into;
    // Names and keys came from outside: shown through the one filter.
    name_ = Printable(table_ + "." + column_ + (target_ == column_ ? "" : " into " + target_));
    keyName_ = Printable(info.key);

    // The records are read, and a new one written, in the transaction of
    // the first batch: a second run started at the same time waits for it,
    // and a first batch that is refused leaves no record behind.
    if (!db_.Begin(!s_.dryRun, why)) return Fail(why);
    if (!s_.dryRun && !db_.LockRecords(why)) return Abort(why);
    MigrationRecord record;
    bool resume = false;
    const int decided = Decide(record, resume);
    if (decided >= 0) {
      db_.Rollback();
      return decided;
    }
    std::uint64_t total = 0;
    if (!db_.CountRows(total, why)) return Abort(why);
    if (!s_.dryRun && !resume) {
      record.table = table_;
      record.source = column_;
      record.target = target_;
      record.from = s_.fromForm;
      record.to = s_.toForm;
      record.state = "running";
      record.started = record.updated = UtcNow();
      if (!state_.Create(why) || !state_.Insert(record, why)) return Abort(why);
    }
    if (resume) {
      std::fprintf(out_, "%s: resuming after %s %s, %s rows done\n", name_.c_str(),
                   keyName_.c_str(), Printable(record.lastKey.value_or("(none)")).c_str(),
                   Grouped(record.rowsDone).c_str());
    }
    const std::uint64_t doneBefore = record.rowsDone;
    Progress progress(s_.showProgress, total, true);
    const auto start = std::chrono::steady_clock::now();
    const int status = Loop(record, progress);
    progress.Finish();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    Report(record, doneBefore, seconds, status);
    return status;
  }

 private:
  int Fail(const std::string& why) {
    Say(why);
    return kExitFailed;
  }

  // What the records allow: -1 to go on (resume set when an unfinished run
  // of the same migration is found), or the exit status.
  int Decide(MigrationRecord& record, bool& resume) {
    std::string why;
    bool exists = false;
    if (!state_.Exists(exists, why)) return Fail(why);
    if (!exists) return -1;
    std::vector<MigrationRecord> all;
    if (!state_.Load(all, why)) return Fail(why);
    const MigrationRecord* latest = nullptr;  // of the column written
    const MigrationRecord* holds = nullptr;   // what the column read holds
    for (const MigrationRecord& m : all) {
      if (!db_.SameName(m.table, table_)) continue;
      if (db_.SameName(m.target, target_)) latest = &m;
      if (db_.SameName(m.target, column_) && m.state == "done") holds = &m;
    }
    const std::string column = table_ + "." + target_;
    if (latest != nullptr && latest->state == "running") {
      if (db_.SameName(latest->source, column_) && latest->from == s_.fromForm &&
          latest->to == s_.toForm) {
        record = *latest;
        resume = true;
        return -1;
      }
      return Fail("an unfinished migration of " + column + " from " + latest->source + " (" +
                  Shown(latest->from) + " to " + Shown(latest->to) + ", started " +
                  latest->started + ") must be finished first: run it again with --from " +
                  Shown(latest->from) + " --to " + Shown(latest->to));
    }
    if (latest != nullptr && db_.SameName(latest->source, column_) && latest->from == s_.fromForm &&
        latest->to == s_.toForm) {
      std::fprintf(out_, "%s: already migrated from %s to %s on %s; nothing to do\n", name_.c_str(),
                   Shown(s_.fromForm).c_str(), Shown(s_.toForm).c_str(), latest->finished.c_str());
      return kExitOk;
    }
    // A wrong decryption still round-trips: the form of the values read must
    // be the one the records say the column holds.
    if (holds != nullptr && holds->to != s_.fromForm) {
      return Fail(table_ + "." + column_ + " holds " + Shown(holds->to) +
                  " since its migration from " + Shown(holds->from) + " on " + holds->finished +
                  ": a new migration of it names --from " + Shown(holds->to) +
                  (holds->to.find('/') == std::string::npos
                       ? ""
                       : " --format " + holds->to.substr(holds->to.find('/') + 1)));
    }
    return -1;
  }

  int Loop(MigrationRecord& record, Progress& progress) {
    std::string why;
    std::optional<std::string> after = record.lastKey;
    std::uint64_t rowsDone = record.rowsDone;
    for (bool first = true;; first = false) {
      if (!first && !db_.Begin(!s_.dryRun, why)) return Fail(why);
      if (!s_.dryRun) {
        // The record decides: a second run on the same column stops here.
        MigrationRecord current = record;
        if (!state_.Reload(current, why)) return Abort(why);
        if (current.lastKey != record.lastKey || current.rowsDone != record.rowsDone ||
            current.state != "running") {
          return Abort("another run is migrating " + table_ + "." + target_ +
                       " at the same time; this one stops");
        }
      }
      std::size_t count = 0;
      if (!ReadConvertWrite(after ? &*after : nullptr, count, why)) return Abort(why);
      const bool last = count < s_.batch;
      if (count > 0) {
        for (std::size_t i = 0; i < count; ++i) {
          switch (result_.outcome[i]) {
            case Outcome::Converted:
              ++record.converted;
              break;
            case Outcome::Absent:
              ++record.absent;
              break;
            case Outcome::Refused:
              ++record.refused;
              if (refusedKeys_.size() < kListedRefusals) {
                refusedKeys_.push_back(Printable(rows_[i].key));
                Say(keyName_ + " " + rows_[i].key + ": " + result_.why[i] + "; left unchanged");
              }
              break;
          }
        }
        rowsDone += count;
        record.rowsDone = rowsDone;
        after = rows_[count - 1].key;
        record.lastKey = after;
      }
      if (s_.dryRun) {
        db_.Rollback();
      } else {
        record.updated = UtcNow();
        if (last) {
          record.state = "done";
          record.finished = record.updated;
        }
        if (!state_.Update(record, why)) return Abort(why);
        if (!db_.Commit(why)) {
          // The commit's outcome is not known: the record says which it was.
          db_.Rollback();
          return Fail(why +
                      "; the progress record in qxencode_migrations says what was kept; "
                      "run the same command again to go on");
        }
      }
      progress.Update(rowsDone, rowsDone);
      if (last) return record.refused > 0 ? kExitSomeFailed : kExitOk;
    }
  }

  int Abort(const std::string& why) {
    db_.Rollback();
    if (!why.empty()) Fail(why);
    return kExitFailed;
  }

  // Reads the batch after the key, converts it on the workers chunk by chunk
  // as its rows arrive, and writes each run of chunks as soon as it is done,
  // in order: reading, converting and writing overlap. False when the batch
  // must not be committed: a refused value (without keepGoing), plaintexts
  // that are mostly not text, a lost worker or a database error; the reason
  // is in why.
  bool ReadConvertWrite(const std::string* after, std::size_t& count, std::string& why) {
    const std::size_t limit = s_.batch;
    // Sized once: the workers hold on to rows while the reader fills later ones.
    if (rows_.size() < limit) rows_.resize(limit);
    result_.outcome.assign(limit, Outcome::Absent);
    result_.why.assign(limit, std::string());
    // Unbounded: the batch itself bounds what is in flight, and the chunks
    // are put in while the rows are read, before any is taken out.
    OrderedMap<Chunk, Scratch> map(
        jobs_, {}, [this](Chunk& chunk, Scratch& scratch) { ConvertRange(chunk, scratch); },
        [](const Chunk&) { return std::size_t{0}; });
    if (map.Start(why) == 0) {
      why = "cannot start the threads of the run";
      return false;
    }
    std::size_t put = 0;
    const auto putUpTo = [&](std::size_t n, bool last) {
      while (put < n && (last || put + kChunkRows <= n)) {
        auto chunk = std::make_unique<Chunk>();
        chunk->begin = put;
        chunk->end = put = std::min(n, put + kChunkRows);
        map.Put(std::move(chunk));
      }
    };
    const std::function<void(std::size_t)> onRows = [&](std::size_t n) { putUpTo(n, false); };
    if (!db_.ReadBatch(after, limit, rows_, count, why, kReadNotice, onRows)) return false;
    putUpTo(count, true);
    map.Close();
    TextCount text;
    bool refused = false;
    if (!WriteInOrder(map, count, text, refused, why)) return false;
    if (map.OutOfMemory()) throw std::bad_alloc();
    // Judged with the batches before it, so that a last batch of a few rows
    // is not judged alone.
    texts_.Add(text);
    const TextCount& seen = texts_.Count();
    if (seen.total > 0 && MostlyNotText(seen)) {
      why = WrongSourceMessage(seen) + " (the batch from " + keyName_ + " " + rows_[0].key +
            " on was rolled back; if the passwords are binary, --binary-plaintexts)";
      return false;
    }
    for (std::size_t i = 0; refused && i < count; ++i) {
      if (result_.outcome[i] == Outcome::Refused) {
        why = keyName_ + " " + rows_[i].key + ": " + result_.why[i] + "; the batch was rolled back";
        return false;
      }
    }
    return true;
  }

  // Takes the chunks in order and writes each run of them; stops at a
  // refusal (without keepGoing), which the batch is rolled back for.
  bool WriteInOrder(OrderedMap<Chunk, Scratch>& map, std::size_t count, TextCount& text,
                    bool& refused, std::string& why) {
    std::size_t written = 0;
    while (std::unique_ptr<Chunk> chunk = map.Take()) {
      text.notText += chunk->text.notText;
      text.total += chunk->text.total;
      if (!chunk->lost.empty()) {
        why = chunk->lost;  // a failure of the run, not refused values
        return false;
      }
      for (std::size_t i = chunk->begin; i < chunk->end && !s_.keepGoing; ++i) {
        refused = refused || result_.outcome[i] == Outcome::Refused;
      }
      if (refused) break;  // the batch is rolled back: nothing more to write
      if (chunk->end - written < kWriteRows && chunk->end < count) continue;
      if (!s_.dryRun && !db_.WriteBatch(rows_, written, chunk->end, why)) return false;
      written = chunk->end;
    }
    return true;
  }

  void ConvertRange(Chunk& chunk, Scratch& scratch) {
    for (std::size_t i = chunk.begin; i < chunk.end; ++i) {
      Row& row = rows_[i];
      if (row.null || row.value.empty()) continue;  // absent: left as it is
      const Result r = Convert(s_.conversion, row.value.data(), row.value.size(), scratch,
                               row.newValue, chunk.text);
      if (r.fatal()) {
        chunk.lost = r.reason();
        return;
      }
      row.write = r.ok();
      result_.outcome[i] = r.ok() ? Outcome::Converted : Outcome::Refused;
      if (!r.ok()) {
        row.newValue.clear();
        result_.why[i] = r.reason();
      }
    }
    Release(scratch);
  }

  void Report(const MigrationRecord& r, std::uint64_t doneBefore, double seconds, int status) {
    const std::uint64_t rows = r.rowsDone - doneBefore;
    const auto rate =
        static_cast<std::uint64_t>(seconds > 0 ? static_cast<double>(rows) / seconds : 0);
    const char* verb = s_.dryRun ? "would convert" : "converted";
    std::fprintf(out_,
                 "%s: %s%s rows from %s to %s: %s %s, %s absent (NULL or empty), %s refused; "
                 "%.1f s, %s rows/s\n",
                 name_.c_str(), status == kExitFailed ? "stopped after " : "",
                 Grouped(r.rowsDone).c_str(), Shown(s_.fromForm).c_str(), Shown(s_.toForm).c_str(),
                 verb, Grouped(r.converted).c_str(), Grouped(r.absent).c_str(),
                 Grouped(r.refused).c_str(), seconds, Grouped(rate).c_str());
    if (s_.dryRun && status != kExitFailed) {
      std::fprintf(out_, "%s: dry run, nothing was written\n", name_.c_str());
    }
    if (!refusedKeys_.empty()) {
      std::string list;
      for (const std::string& k : refusedKeys_) list += (list.empty() ? "" : ", ") + k;
      std::fprintf(out_, "%s: refused values left unchanged, %s%s: %s\n", name_.c_str(),
                   r.refused > refusedKeys_.size() ? "the first of them by " : "by ",
                   keyName_.c_str(), list.c_str());
    }
  }

  Database& db_;
  const MigrationSettings& s_;
  std::FILE* out_;
  StateTable state_;
  const unsigned jobs_;
  TextWindow texts_;  // the plaintexts of this run's latest batches
  std::vector<Row> rows_;
  BatchResult result_;
  std::vector<std::string> refusedKeys_;
  std::string table_, column_, target_, name_, keyName_;
};

}  // namespace

int RunMigration(Database& db, const MigrationSettings& settings, std::FILE* out) {
  return Migration(db, settings, out).Run();
}

int ShowMigrations(Database& db, std::FILE* out) {
  StateTable state(db);
  std::string why;
  bool exists = false;
  std::vector<MigrationRecord> all;
  if (!state.Exists(exists, why) || (exists && !state.Load(all, why))) {
    Say(why);
    return kExitFailed;
  }
  if (all.empty()) {
    std::fprintf(out, "no migrations recorded in this database\n");
    return kExitOk;
  }
  for (const MigrationRecord& m : all) {
    std::fprintf(
        out,
        "%lld  %s.%s%s  %s -> %s  %s  %s rows: %s converted, %s absent, %s refused; "
        "started %s, %s %s\n",
        static_cast<long long>(m.id), Printable(m.table).c_str(), Printable(m.source).c_str(),
        m.target == m.source ? "" : Printable(" into " + m.target).c_str(), Shown(m.from).c_str(),
        Shown(m.to).c_str(), m.state.c_str(), Grouped(m.rowsDone).c_str(),
        Grouped(m.converted).c_str(), Grouped(m.absent).c_str(), Grouped(m.refused).c_str(),
        m.started.c_str(), m.state == "done" ? "finished" : "last batch",
        (m.state == "done" ? m.finished : m.updated).c_str());
  }
  return kExitOk;
}

}  // namespace qxencode
