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
#include "core/methods.h"
#include "core/text_check.h"
#include "db/state_table.h"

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

// One worker's buffers, reused from batch to batch.
struct WorkerState {
  Scratch scratch;
  SecretBytes plain;
  TextCount text;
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
      : db_(db), s_(s), out_(out), state_(db), workers_(std::max(1u, s.jobs)) {}

  int Run() {
    std::string why;
    TableInfo info;
    if (!db_.Inspect(s_.request, info, why)) return Fail(why);
    // The names as declared, recorded and compared: in SQLite "PW" is pw.
    table_ = info.table;
    column_ = info.column;
    target_ = info.into;
    name_ = table_ + "." + column_ + (target_ == column_ ? "" : " into " + target_);
    keyName_ = info.key;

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
                   keyName_.c_str(), record.lastKey.value_or("(none)").c_str(),
                   Grouped(record.rowsDone).c_str());
    }
    const std::uint64_t doneBefore = record.rowsDone;
    Progress progress(stderr, s_.showProgress, total, true);
    const auto start = std::chrono::steady_clock::now();
    progress_ = &progress;
    const int status = Loop(record, progress);
    progress.Finish();
    progress_ = nullptr;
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

  // Off the progress line while it is drawn.
  void Say(const std::string& message) {
    if (progress_ != nullptr) {
      progress_->Print("qxencode: " + message);
    } else {
      std::fprintf(stderr, "qxencode: %s\n", message.c_str());
    }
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
                refusedKeys_.push_back(rows_[i].key);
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
  // that are mostly not text, or a database error; the reason is in why.
  bool ReadConvertWrite(const std::string* after, std::size_t& count, std::string& why) {
    const std::size_t limit = s_.batch;
    // Sized once: the workers hold on to rows while the reader fills later ones.
    if (rows_.size() < limit) rows_.resize(limit);
    result_.outcome.assign(limit, Outcome::Absent);
    result_.why.assign(limit, std::string());
    const std::size_t most = (limit + kChunkRows - 1) / kChunkRows;
    std::vector<char> done(most, 0);
    std::size_t next = 0, available = 0;
    bool readDone = false, stop = false;
    count = 0;
    std::mutex mutex;
    std::condition_variable chunkDone, rowsRead;
    auto work = [&](WorkerState& ws) {
      for (;;) {
        std::size_t c = 0, end = 0;
        {
          std::unique_lock<std::mutex> lock(mutex);
          if (stop || next == most) return;
          c = next++;
          rowsRead.wait(lock,
                        [&] { return stop || readDone || available >= (c + 1) * kChunkRows; });
          if (stop || c * kChunkRows >= available) return;  // the batch ended before this chunk
          end = std::min(available, (c + 1) * kChunkRows);
        }
        ConvertRange(ws, c * kChunkRows, end);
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
    const bool read = db_.ReadBatch(after, limit, rows_, count, why, kReadNotice, onRows);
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

      for (std::size_t i = begin; i < end && !s_.keepGoing; ++i) {
        refused = refused || result_.outcome[i] == Outcome::Refused;
      }
      if (refused) break;  // the batch is rolled back: nothing more to write
      if (end - written < kWriteRows && c + 1 < chunks) continue;
      if (!s_.dryRun && !db_.WriteBatch(rows_, written, end, why)) failed = true;
      written = end;
    }
    {
      std::lock_guard<std::mutex> lock(mutex);
      stop = true;
    }
    for (std::thread& t : threads) t.join();
    if (s_.target->Lost(why)) return false;  // a failure of the run, not refused values
    if (failed) return false;

    TextCount text;
    for (WorkerState& ws : workers_) {
      text.notText += ws.text.notText;
      text.total += ws.text.total;
      ws.text = TextCount{};
    }
    // Judged with the batches before it, so that a last batch of a few rows
    // is not judged alone.
    texts_.Add(text);
    const TextCount& seen = texts_.Count();
    if (!s_.binaryPlaintexts && seen.total > 0 && MostlyNotText(seen)) {
      why = WrongSourceMessage(seen) + " (the batch from " + keyName_ + " " + rows_[0].key +
            " on was rolled back; if the passwords are binary, --binary-plaintexts)";
      return false;
    }
    if (refused) {
      for (std::size_t i = 0; i < count; ++i) {
        if (result_.outcome[i] == Outcome::Refused) {
          why =
              keyName_ + " " + rows_[i].key + ": " + result_.why[i] + "; the batch was rolled back";
          return false;
        }
      }
    }
    return true;
  }

  void ConvertRange(WorkerState& ws, std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      Row& row = rows_[i];
      if (row.null || row.value.empty()) continue;  // absent: left as it is
      std::string why;
      bool ok = DecodeStored(s_.from, s_.fromFormat, s_.fromKey, s_.lenient, row.value.data(),
                             row.value.size(), ws.scratch, ws.plain, why);
      if (ok) {
        ws.text.Add(ws.plain.data(), ws.plain.size());
        ok = s_.target->Make(ws.plain, ws.scratch, row.newValue, why);
      }
      if (ok) {
        row.write = true;
        result_.outcome[i] = Outcome::Converted;
      } else {
        row.newValue.clear();
        result_.outcome[i] = Outcome::Refused;
        result_.why[i] = why;
      }
    }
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
  std::vector<WorkerState> workers_;
  TextWindow texts_;              // the plaintexts of this run's latest batches
  Progress* progress_ = nullptr;  // while the loop runs
  std::vector<Row> rows_;
  BatchResult result_;
  std::vector<std::string> refusedKeys_;
  std::string table_, column_, target_, name_, keyName_;
};

}  // namespace

std::string FormName(std::int32_t method, Format format) {
  std::string name = MethodName(method);
  if (!IsRawForm(method)) return name;
  switch (format) {
    case Format::Hex:
      return name + "/hex";
    case Format::Base64:
      return name + "/base64";
    case Format::Raw:
      return name + "/raw";
  }
  return name;
}

int RunMigration(Database& db, const MigrationSettings& settings, std::FILE* out) {
  return Migration(db, settings, out).Run();
}

int ShowMigrations(Database& db, std::FILE* out) {
  StateTable state(db);
  std::string why;
  bool exists = false;
  std::vector<MigrationRecord> all;
  if (!state.Exists(exists, why) || (exists && !state.Load(all, why))) {
    std::fprintf(stderr, "qxencode: %s\n", why.c_str());
    return kExitFailed;
  }
  if (all.empty()) {
    std::fprintf(out, "no migrations recorded in this database\n");
    return kExitOk;
  }
  for (const MigrationRecord& m : all) {
    std::fprintf(out,
                 "%lld  %s.%s%s  %s -> %s  %s  %s rows: %s converted, %s absent, %s refused; "
                 "started %s, %s %s\n",
                 static_cast<long long>(m.id), m.table.c_str(), m.source.c_str(),
                 m.target == m.source ? "" : (" into " + m.target).c_str(), Shown(m.from).c_str(),
                 Shown(m.to).c_str(), m.state.c_str(), Grouped(m.rowsDone).c_str(),
                 Grouped(m.converted).c_str(), Grouped(m.absent).c_str(),
                 Grouped(m.refused).c_str(), m.started.c_str(),
                 m.state == "done" ? "finished" : "last batch",
                 (m.state == "done" ? m.finished : m.updated).c_str());
  }
  return kExitOk;
}

}  // namespace qxencode
