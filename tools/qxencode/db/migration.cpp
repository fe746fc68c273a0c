#include "db/migration.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <optional>
#include <thread>
#include <vector>

#include "core/exit_status.h"
#include "core/text_check.h"
#include "db/batch_work.h"
#include "db/key_text.h"
#include "db/row_forms.h"
#include "db/state_table.h"
#include "report/messages.h"
#include "report/progress.h"

namespace qxencode {

namespace {

// The keys listed of each kind of row; the counts cover them all.
constexpr std::size_t kListedKeys = 100;
// Tries of a batch that met a serialization failure or a deadlock.
constexpr int kTries = 5;
// Rows a verification reads at a time: it locks nothing, and each batch
// costs a transaction and a start of the workers.
constexpr std::size_t kScanRows = 50000;
// Catch-up passes over the table before the rows still old are reported.
constexpr int kCatchUpPasses = 10;
// The status Loop gives when the first transaction, which also decided and
// recorded the run, must be tried again from the start.
constexpr int kRetryStart = -2;

using Clock = std::chrono::steady_clock;

std::string Shown(const std::string& form) {
  const std::size_t slash = form.find('/');
  return slash == std::string::npos ? form
                                    : form.substr(0, slash) + " (" + form.substr(slash + 1) + ")";
}

// One line of the report, through the one filter: the names, keys and
// records in it come from the database.
__attribute__((format(printf, 2, 3))) void Print(std::FILE* out, const char* format, ...) {
  std::va_list args, again;
  va_start(args, format);
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string line(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
  std::vsnprintf(line.data(), line.size() + 1, format, again);
  va_end(again);
  std::fputs((Printable(line) + "\n").c_str(), out);
}

double Since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// Keys of one kind of row: the first kListedKeys, and how many there are.
struct KeyList {
  std::vector<std::string> keys;
  std::uint64_t count = 0;
  void Add(const RowKey& key) {
    if (count++ < kListedKeys) keys.push_back(ShowKey(key));
  }
  std::string Text() const {
    std::string list;
    for (const std::string& k : keys) list += (list.empty() ? "" : ", ") + k;
    return list;
  }
};

struct Classes {
  std::uint64_t rows = 0, fresh = 0, absent = 0;
  KeyList old, ambiguous, neither;
};

class Migration {
 public:
  Migration(Dialect& db, const MigrationSettings& s, std::FILE* out)
      : db_(db), s_(s), out_(out), forms_(s.conversion) {}

  int Run() {
    std::string why;
    const bool reads = s_.mode == MigrationMode::Verify || s_.mode == MigrationMode::Finish;
    NewLength longest;
    if (!reads) longest = [this](std::int64_t n) { return forms_.LongestNew(n); };
    TableRequest request = s_.request;
    request.readTarget = true;
    if (!PlanTable(db_, request, longest, plan_, why) || !db_.Prepare(plan_, why)) return Fail(why);
    // The names as declared, recorded and compared: in SQLite "PW" is pw.
    name_ = plan_.table + "." + plan_.column + (InPlace() ? "" : " into " + plan_.into);
    keyName_ = KeyName(plan_.key);
    state_.emplace(db_, s_.stateSchema.empty() ? plan_.schema : s_.stateSchema);
    work_.emplace(db_, forms_, plan_, s_.jobs);
    switch (s_.mode) {
      case MigrationMode::Finish:
        return Finish();
      case MigrationMode::Verify:
        return Verify();
      case MigrationMode::CatchUp:
        return CatchUpCommand();
      case MigrationMode::Migrate:
        break;
    }
    return Migrate();
  }

 private:
  bool InPlace() const { return plan_.into == plan_.column; }

  int Fail(const std::string& why) {
    Say(why);
    return kExitFailed;
  }

  int Abort(const std::string& why) {
    db_.Rollback();
    if (!why.empty()) Fail(why);
    return kExitFailed;
  }

  bool SameMigration(const MigrationRecord& m) const {
    return db_.SameName(m.source, plan_.column) && m.from == s_.fromForm && m.to == s_.toForm;
  }

  // --- the modes -------------------------------------------------------

  int Finish() {
    std::string why;
    bool existed = false;
    const std::string trigger = OnlineTriggerName(plan_);
    if (!db_.Begin(true, why) || !db_.DropOnlineTrigger(plan_, trigger, existed, why) ||
        !db_.Commit(why))
      return Abort(why);
    Print(out_, "%s: %s", name_.c_str(),
          existed ? ("the trigger " + trigger + " was dropped").c_str()
                  : ("no trigger " + trigger + "; nothing to do").c_str());
    return kExitOk;
  }

  int Verify() {
    Classes c;
    std::string why;
    if (!Scan(c, why)) return Fail(why);
    // The column whose forms were classified.
    const std::string column = plan_.table + "." + plan_.into;
    Print(out_, "%s: %s rows: %s new, %s old, %s ambiguous, %s neither, %s absent", column.c_str(),
          Grouped(c.rows).c_str(), Grouped(c.fresh).c_str(), Grouped(c.old.count).c_str(),
          Grouped(c.ambiguous.count).c_str(), Grouped(c.neither.count).c_str(),
          Grouped(c.absent).c_str());
    for (const auto& [label, list] :
         {std::pair{"old", &c.old}, std::pair{"ambiguous", &c.ambiguous},
          std::pair{"neither", &c.neither}}) {
      if (list->count == 0) continue;
      Print(out_, "%s: %s, %s%s: %s", column.c_str(), label,
            list->count > list->keys.size() ? "the first of them by " : "by ", keyName_.c_str(),
            list->Text().c_str());
    }
    const bool clean = c.old.count + c.ambiguous.count + c.neither.count == 0;
    return clean ? kExitOk : kExitFailed;
  }

  // Every row classified (by pass), in read-only batches; where only the
  // counts matter and the database reads so faster, in one read of the
  // table in any order.
  bool Scan(Classes& c, std::string& why, Pass pass = Pass::Verify) {
    const bool whole = pass == Pass::Old && db_.Scans();
    if (whole && !db_.Begin(false, why)) return false;
    std::optional<RowKey> after;
    for (;;) {
      std::size_t count = 0;
      const bool read =
          whole ? work_->Scan(pass, kScanRows, count, why)
                : db_.Begin(false, why) && work_->Run(pass, after ? &*after : nullptr, kScanRows,
                                                      false, true, count, why);
      if (!whole || !read) db_.Rollback();
      if (!read) return false;
      Count(c, count);
      if (count < kScanRows) {
        if (whole) db_.Rollback();
        return true;
      }
      after = work_->RowAt(count - 1).key;
    }
  }

  // The rows of the batch just read, each in its class.
  void Count(Classes& c, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      ++c.rows;
      const Outcome o = work_->OutcomeAt(i);
      if (o == Outcome::New) {
        ++c.fresh;
      } else if (o == Outcome::Absent) {
        ++c.absent;
      } else {
        KeyList& list = o == Outcome::Old         ? c.old
                        : o == Outcome::Ambiguous ? c.ambiguous
                                                  : c.neither;
        list.Add(work_->RowAt(i).key);
      }
    }
  }

  // The end of every converting run: the data, not the record, says done.
  // The record says "behind" while rows are in the old form, so that no
  // migration of the column's next form starts on them.
  // refused: the rows left old because their values were refused (--keep-going).
  int OldRowsLeft(const std::string& said, std::int64_t recordId, std::uint64_t refused = 0) {
    Classes c;
    std::string why;
    if (!Scan(c, why, Pass::Old)) return Fail(why);
    const std::uint64_t old = c.old.count > refused ? c.old.count - refused : 0;
    if (!s_.dryRun && recordId != 0 && !SetState(recordId, old == 0 ? "done" : "behind", why))
      return Fail(why);
    if (old == 0) return kExitOk;
    Print(out_, "%s: %s, but %s rows are in the old form: run with --catch-up", name_.c_str(),
          said.c_str(), Grouped(old).c_str());
    return kExitFailed;
  }

  bool SetState(std::int64_t recordId, const char* state, std::string& why) {
    MigrationRecord current;
    current.id = recordId;
    if (!db_.Begin(true, why) || !db_.LockRecords(state_->Schema(), why) ||
        !state_->Reload(current, why)) {
      db_.Rollback();
      return false;
    }
    if (current.state == state) {
      db_.Rollback();
      return true;
    }
    current.state = state;
    if (!state_->Update(current, why) || !db_.Commit(why)) {
      db_.Rollback();
      return false;
    }
    return true;
  }

  int CatchUpCommand() {
    std::string why;
    std::vector<MigrationRecord> all;
    bool exists = false;
    if (!db_.Begin(false, why) || !state_->Exists(exists, why) ||
        (exists && !state_->Load(all, why)))
      return Abort(why);
    db_.Rollback();
    const MigrationRecord* latest = Latest(all);
    if (latest == nullptr || !SameMigration(*latest)) {
      return Fail("no migration of " + name_ + " from " + Shown(s_.fromForm) + " to " +
                  Shown(s_.toForm) + " is recorded: run it without --catch-up");
    }
    if (latest->state == "running") {
      return Fail("the migration of " + name_ +
                  " is unfinished: run it again without "
                  "--catch-up to finish it first");
    }
    return CatchUp(latest->id);
  }

  // Passes over the whole table, converting the rows in the old form, until
  // one finds none; the record counts what they converted.
  int CatchUp(std::int64_t recordId) {
    std::uint64_t total = 0, converted = 0;
    KeyList ambiguous, refused;
    std::string why;
    if (!CountRows(total, why)) return Fail(why);
    int passes = 0, status = kExitOk;
    for (bool more = true; more && passes < kCatchUpPasses; ++passes) {
      std::uint64_t pass = 0;
      ambiguous = KeyList{};
      std::optional<RowKey> after;
      for (std::size_t count = s_.batch; count == s_.batch;) {
        status = CatchUpBatch(recordId, total, after, count, pass, ambiguous, refused);
        if (status != kExitOk) return status;
      }
      converted += pass;
      more = pass > 0 && !s_.dryRun;
    }
    Print(out_, "%s: caught up: %s rows %s in %d passes, %s ambiguous, %s refused", name_.c_str(),
          Grouped(converted).c_str(), s_.dryRun ? "would be converted" : "converted", passes,
          Grouped(ambiguous.count).c_str(), Grouped(refused.count).c_str());
    if (ambiguous.count > 0) {
      Print(out_,
            "%s: ambiguous (a value of the old form and of the new), left as they "
            "are, %s%s: %s",
            name_.c_str(), ambiguous.count > ambiguous.keys.size() ? "the first by " : "by ",
            keyName_.c_str(), ambiguous.Text().c_str());
    }
    if (refused.count > 0) {
      Print(out_, "%s: refused values left unchanged, by %s: %s", name_.c_str(), keyName_.c_str(),
            refused.Text().c_str());
    }
    if (!s_.dryRun) {
      status = passes == kCatchUpPasses
                   ? OldRowsLeft("still after " + std::to_string(passes) + " passes", recordId)
                   : (SetState(recordId, "done", why) ? kExitOk : Fail(why));
      if (status != kExitOk) return status;
    }
    if (ambiguous.count > 0) return kExitFailed;
    return refused.count > 0 ? kExitSomeFailed : kExitOk;
  }

  int CatchUpBatch(std::int64_t recordId, std::uint64_t total, std::optional<RowKey>& after,
                   std::size_t& count, std::uint64_t& pass, KeyList& ambiguous, KeyList& refused) {
    std::string why;
    for (int attempt = 1;; ++attempt) {
      if (!db_.Begin(!s_.dryRun, why)) return Fail(why);
      if (work_->Run(Pass::CatchUp, after ? &*after : nullptr, s_.batch, !s_.dryRun, s_.keepGoing,
                     count, why))
        break;
      const bool again = db_.Retryable() && attempt < kTries;
      db_.Rollback();
      if (!again) return Fail(why);
      Say(why + "; the batch is tried again");
    }
    if (work_->Refused()) return Abort(work_->RefusedMessage());
    std::uint64_t n = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const Outcome o = work_->OutcomeAt(i);
      n += o == Outcome::Converted ? 1u : 0u;
      if (o == Outcome::Ambiguous) ambiguous.Add(work_->RowAt(i).key);
      if (o == Outcome::Refused) refused.Add(work_->RowAt(i).key);
    }
    if (count > 0) after = work_->RowAt(count - 1).key;
    pass += n;
    if (s_.dryRun) {
      db_.Rollback();
      return kExitOk;
    }
    MigrationRecord current;
    current.id = recordId;
    if (n > 0) {
      if (!state_->Reload(current, why)) return Abort(why);
      current.converted += n;
      current.rowsDone = std::min(current.rowsDone + n, total);
      current.updated = UtcNow();
      if (!state_->Update(current, why)) return Abort(why);
    }
    if (!db_.Commit(why)) return Abort(why);
    if (s_.pauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(s_.pauseMs));
    return kExitOk;
  }

  bool CountRows(std::uint64_t& rows, std::string& why) {
    std::vector<TextRow> result;
    if (!db_.Execute("SELECT count(*) FROM " + db_.Qualified(plan_.schema, plan_.table), {},
                     &result, why))
      return false;
    rows = std::strtoull(result.at(0).at(0).value_or("0").c_str(), nullptr, 10);
    return true;
  }

  // --- the migration ---------------------------------------------------

  int Migrate() {
    std::string why;
    if (!db_.DdlInTransactions() && !s_.dryRun) {
      // Its statements would end the first batch's transaction there.
      if (!db_.Begin(true, why) || !db_.LockRecords(state_->Schema(), why) ||
          !state_->Create(why) || (s_.online && !CreateTrigger(why)) || !db_.Commit(why))
        return Abort(why);
    }
    for (int attempt = 1;; ++attempt) {
      MigrationRecord record;
      const int started = Start(record);
      if (started >= 0) return started;
      const int status = Loop(record);
      if (status != kRetryStart) return status;
      if (attempt == kTries) return Fail(retryWhy_);
    }
  }

  // The records are read, and a new one written, in the transaction of the
  // first batch: a second run started at the same time waits for it, and a
  // first batch that is refused leaves no record behind. -1 to go on with
  // that transaction open, else the exit status.
  int Start(MigrationRecord& record) {
    std::string why;
    if (!db_.Begin(!s_.dryRun, why)) return Fail(why);
    if (!s_.dryRun && !db_.LockRecords(state_->Schema(), why)) return Abort(why);
    bool exists = false;
    std::vector<MigrationRecord> all;
    if (!state_->Exists(exists, why) || (exists && !state_->Load(all, why))) return Abort(why);
    const MigrationRecord* latest = Latest(all);
    resume_ = false;
    if (latest != nullptr && latest->state == "running") {
      if (!SameMigration(*latest)) {
        return Abort("an unfinished migration of " + plan_.table + "." + plan_.into + " from " +
                     latest->source + " (" + Shown(latest->from) + " to " + Shown(latest->to) +
                     ", started " + latest->started +
                     ") must be finished first: run it again "
                     "with --from " +
                     Shown(latest->from) + " --to " + Shown(latest->to));
      }
      record = *latest;
      resume_ = true;
      const int status = CheckResume(record);
      if (status >= 0) return status;
    } else if (latest != nullptr && SameMigration(*latest)) {
      db_.Rollback();
      return AlreadyMigrated(*latest, MovedOn(all, *latest));
    } else if (const int status = CheckSource(all); status >= 0) {
      return status;
    }
    if (!s_.dryRun && !resume_) {
      record.schema = plan_.schema;
      record.table = plan_.table;
      record.source = plan_.column;
      record.target = plan_.into;
      record.keyColumns = KeyColumns();
      record.from = s_.fromForm;
      record.to = s_.toForm;
      record.state = "running";
      record.started = record.updated = UtcNow();
      if (!state_->Create(why) || !state_->Insert(record, why)) return Abort(why);
    }
    // In the first batch's transaction, before its rows are read: a first
    // batch refused leaves no trigger behind.
    if (s_.online && !s_.dryRun && db_.DdlInTransactions() && !CreateTrigger(why))
      return Abort(why);
    return -1;
  }

  bool CreateTrigger(std::string& why) {
    const std::string trigger = OnlineTriggerName(plan_);
    if (!db_.CreateOnlineTrigger(plan_, trigger, why)) return false;
    Print(out_, "%s: the trigger %s clears %s wherever %s changes, until --finish", name_.c_str(),
          trigger.c_str(), plan_.into.c_str(), plan_.column.c_str());
    return true;
  }

  // The latest record of the written column of this table.
  const MigrationRecord* Latest(const std::vector<MigrationRecord>& all) const {
    const MigrationRecord* latest = nullptr;
    for (const MigrationRecord& m : all) {
      if (db_.SameName(m.schema, plan_.schema) && db_.SameName(m.table, plan_.table) &&
          db_.SameName(m.target, plan_.into))
        latest = &m;
    }
    return latest;
  }

  std::string KeyColumns() const {
    RowKey names;
    for (const std::string& k : plan_.key) names.push_back({KeyCell::Kind::Text, k});
    return EncodeKey(names);
  }

  // A wrong decryption still round-trips: the form of the values read must
  // be the one the records say the column holds.
  int CheckSource(const std::vector<MigrationRecord>& all) {
    const MigrationRecord* holds = nullptr;
    for (const MigrationRecord& m : all) {
      if (db_.SameName(m.schema, plan_.schema) && db_.SameName(m.table, plan_.table) &&
          db_.SameName(m.target, plan_.column) && m.state != "running")
        holds = &m;
    }
    if (holds != nullptr && holds->state == "behind") {
      return Abort(plan_.table + "." + plan_.column + " still holds rows in " + Shown(holds->from) +
                   ", left behind by its migration to " + Shown(holds->to) +
                   ": run that migration again with --catch-up first");
    }
    if (holds == nullptr || holds->to == s_.fromForm) return -1;
    const std::size_t slash = holds->to.find('/');
    return Abort(plan_.table + "." + plan_.column + " holds " + Shown(holds->to) +
                 " since its migration from " + Shown(holds->from) + " on " + holds->finished +
                 ": a new migration of it names --from " + Shown(holds->to) +
                 (slash == std::string::npos ? "" : " --format " + holds->to.substr(slash + 1)));
  }

  // A resumed run must find its rows by the same key, and write what the
  // run before it wrote: the rows it converted decode under this --to.
  int CheckResume(const MigrationRecord& record) {
    const std::string column = plan_.table + "." + plan_.into;
    if (record.version == 1) {
      return Abort("the unfinished migration of " + column +
                   " was started by an earlier "
                   "version of qxencode: finish it with that version");
    }
    RowKey recorded;
    if (record.keyColumns != KeyColumns()) {
      DecodeKey(record.keyColumns, recorded);
      std::string names;
      for (const KeyCell& c : recorded) names += (names.empty() ? "" : ",") + c.bytes;
      return Abort("the unfinished migration of " + column + " finds its rows by " + names +
                   ": run it again with --key-column " + names);
    }
    if (record.lastKey && !DecodeKey(*record.lastKey, recorded)) {
      return Abort("the record of the unfinished migration of " + column +
                   " holds a last key this version cannot read");
    }
    const std::size_t look =
        static_cast<std::size_t>(std::min<std::uint64_t>(record.rowsDone, 256));
    std::size_t count = 0, fresh = 0, present = 0;
    std::string why;
    if (look > 0 && !work_->Run(Pass::Verify, nullptr, look, false, true, count, why))
      return Abort(why);
    for (std::size_t i = 0; i < count; ++i) {
      fresh += work_->OutcomeAt(i) == Outcome::New ? 1u : 0u;
      present += work_->OutcomeAt(i) == Outcome::Absent ? 0u : 1u;
    }
    if (present > 0 && fresh == 0) {
      return Abort(
          "this run's --to key or method is not the one the run started with: the "
          "rows it converted do not decode under it; resume with the same --to and key");
    }
    return -1;
  }

  // Whether the column read was migrated again after it was read into
  // another: its values are no longer of --from, and say nothing of this run.
  bool MovedOn(const std::vector<MigrationRecord>& all, const MigrationRecord& latest) const {
    if (InPlace()) return false;
    for (const MigrationRecord& m : all) {
      if (m.id > latest.id && db_.SameName(m.schema, plan_.schema) &&
          db_.SameName(m.table, plan_.table) && db_.SameName(m.target, plan_.column))
        return true;
    }
    return false;
  }

  int AlreadyMigrated(const MigrationRecord& latest, bool movedOn) {
    const std::string said = "already migrated from " + Shown(s_.fromForm) + " to " +
                             Shown(s_.toForm) + " on " + latest.finished;
    if (s_.online && !s_.dryRun) return CatchUp(latest.id);
    const int status = movedOn ? kExitOk : OldRowsLeft(said, latest.id, latest.refused);
    if (status == kExitOk) Print(out_, "%s: %s; nothing to do", name_.c_str(), said.c_str());
    return status;
  }

  int Loop(MigrationRecord& record) {
    std::string why;
    std::uint64_t total = 0;
    if (!CountRows(total, why)) return Abort(why);
    if (resume_) {
      RowKey last;
      if (record.lastKey) DecodeKey(*record.lastKey, last);
      Print(out_, "%s: resuming after %s %s, %s rows done", name_.c_str(), keyName_.c_str(),
            record.lastKey ? ShowKey(last).c_str() : "(none)", Grouped(record.rowsDone).c_str());
    }
    const std::uint64_t doneBefore = record.rowsDone;
    Progress progress(s_.showProgress, total, true);
    const auto start = Clock::now();
    int status = Batches(record, progress);
    progress.Finish();
    if (status == kRetryStart) return status;
    Report(record, doneBefore, Since(start), status);
    if (status == kExitFailed || s_.dryRun) return status;
    if (s_.online) {
      const int caught = CatchUp(record.id);
      return caught != kExitOk ? caught : status;
    }
    const int left = OldRowsLeft("finished", record.id, record.refused);
    return left != kExitOk ? left : status;
  }

  int Batches(MigrationRecord& record, Progress& progress) {
    std::optional<RowKey> after;
    if (record.lastKey) {
      after.emplace();
      DecodeKey(*record.lastKey, *after);
    }
    std::size_t limit = s_.batchByTime ? std::min<std::size_t>(s_.batch, 8 * s_.jobs) : s_.batch;
    for (bool first = true;; first = false) {
      const MigrationRecord before = record;
      const auto began = Clock::now();
      std::size_t count = 0;
      int status = -1;
      for (int attempt = 1; status == -1; ++attempt) {
        std::string why;
        if (!(first && attempt == 1) && !db_.Begin(!s_.dryRun, why)) return Fail(why);
        status = Batch(record, after, limit, count);
        if (status != kRetryStart) break;
        record = before;
        if (first) return kRetryStart;  // the record was made in that transaction
        if (attempt == kTries) return Fail(retryWhy_);
        status = -1;
      }
      if (status >= 0) return status;
      progress.Update(record.rowsDone, record.rowsDone);
      if (count < limit) return record.refused > 0 ? kExitSomeFailed : kExitOk;
      const double held = Since(began);
      if (s_.batchByTime && held > 0) {
        const double rate = static_cast<double>(count) / held;
        limit =
            std::clamp<std::size_t>(static_cast<std::size_t>(rate * s_.batchSeconds), 1, s_.batch);
      }
      const int pause = static_cast<int>(s_.pauseMs) + (s_.dryRun ? 0 : db_.FairPauseMs(held));
      if (pause > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pause));
    }
  }

  // One batch in the open transaction, committed: -1 when it went well,
  // kRetryStart when it may pass if tried again, else the exit status.
  int Batch(MigrationRecord& record, std::optional<RowKey>& after, std::size_t limit,
            std::size_t& count) {
    std::string why;
    if (!s_.dryRun) {
      // The record decides: a second run on the same column stops here.
      MigrationRecord current = record;
      if (!state_->Reload(current, why)) return Retry(why);
      if (current.lastKey != record.lastKey || current.rowsDone != record.rowsDone ||
          current.state != "running") {
        return Abort("another run is migrating " + plan_.table + "." + plan_.into +
                     " at the same time; this one stops");
      }
    }
    if (!work_->Run(Pass::Migrate, after ? &*after : nullptr, limit, !s_.dryRun, s_.keepGoing,
                    count, why))
      return Retry(why);
    // Judged with the batches before it, so that a last batch of a few rows
    // is not judged alone.
    TextWindow texts = texts_;
    texts.Add(work_->TakeText());
    const TextCount& seen = texts.Count();
    if (seen.total > 0 && MostlyNotText(seen)) {
      return Abort(WrongSourceMessage(seen) + " (the batch from " + keyName_ + " " +
                   ShowKey(work_->RowAt(0).key) +
                   " on was rolled back; if the passwords are binary, --binary-plaintexts)");
    }
    if (work_->Refused()) return Abort(work_->RefusedMessage());
    Tally(record, count);
    if (count > 0) {
      after = work_->RowAt(count - 1).key;
      record.lastKey = EncodeKey(*after);
    }
    if (s_.dryRun) {
      db_.Rollback();
      texts_ = texts;
      return -1;
    }
    record.updated = UtcNow();
    if (count < limit) {
      record.state = "done";
      record.finished = record.updated;
    }
    if (!state_->Update(record, why)) return Retry(why);
    if (!db_.Commit(why)) {
      if (db_.Retryable()) return Retry(why);
      // The commit's outcome is not known: the record says which it was.
      db_.Rollback();
      return Fail(why +
                  "; the progress record in qxencode_migrations says what was kept; run "
                  "the same command again to go on");
    }
    texts_ = texts;
    return -1;
  }

  int Retry(const std::string& why) {
    const bool again = db_.Retryable();
    db_.Rollback();
    if (again) {
      retryWhy_ = why;
      Say(why + "; the batch is tried again");
      return kRetryStart;
    }
    return Fail(why);
  }

  void Tally(MigrationRecord& record, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      switch (work_->OutcomeAt(i)) {
        case Outcome::Converted:
          ++record.converted;
          break;
        case Outcome::Refused:
          ++record.refused;
          refusedKeys_.Add(work_->RowAt(i).key);
          if (refusedKeys_.count <= kListedKeys) {
            Say(keyName_ + " " + ShowKey(work_->RowAt(i).key) + ": " + work_->ReasonAt(i) +
                "; left unchanged");
          }
          break;
        case Outcome::New:
          ++alreadyNew_;
          continue;  // not a row of this run's
        default:
          ++record.absent;
          break;
      }
      ++record.rowsDone;
    }
  }

  void Report(const MigrationRecord& r, std::uint64_t doneBefore, double seconds, int status) {
    const std::uint64_t rows = r.rowsDone - doneBefore;
    const auto rate =
        static_cast<std::uint64_t>(seconds > 0 ? static_cast<double>(rows) / seconds : 0);
    const std::string fresh =
        alreadyNew_ == 0 ? "" : ", " + Grouped(alreadyNew_) + " already in the new form";
    Print(out_,
          "%s: %s%s rows from %s to %s: %s %s, %s absent (NULL or empty), %s refused%s; "
          "%.1f s, %s rows/s",
          name_.c_str(), status == kExitFailed ? "stopped after " : "", Grouped(r.rowsDone).c_str(),
          Shown(s_.fromForm).c_str(), Shown(s_.toForm).c_str(),
          s_.dryRun ? "would convert" : "converted", Grouped(r.converted).c_str(),
          Grouped(r.absent).c_str(), Grouped(r.refused).c_str(), fresh.c_str(), seconds,
          Grouped(rate).c_str());
    if (s_.dryRun && status != kExitFailed) {
      Print(out_, "%s: dry run, nothing was written", name_.c_str());
    }
    if (refusedKeys_.count > 0) {
      Print(out_, "%s: refused values left unchanged, %s%s: %s", name_.c_str(),
            r.refused > refusedKeys_.keys.size() ? "the first of them by " : "by ",
            keyName_.c_str(), refusedKeys_.Text().c_str());
    }
  }

  Dialect& db_;
  const MigrationSettings& s_;
  std::FILE* out_;
  RowForms forms_;
  TablePlan plan_;
  std::optional<StateTable> state_;
  std::optional<BatchWork> work_;
  TextWindow texts_;  // the plaintexts of this run's latest batches
  KeyList refusedKeys_;
  std::uint64_t alreadyNew_ = 0;
  bool resume_ = false;
  std::string retryWhy_;
  std::string name_, keyName_;
};

}  // namespace

std::string OnlineTriggerName(const TablePlan& plan) {
  return "qxencode_" + plan.table + "_" + plan.column;
}

int RunMigration(Dialect& db, const MigrationSettings& settings, std::FILE* out) {
  return Migration(db, settings, out).Run();
}

int ShowMigrations(Dialect& db, const std::string& stateSchema, std::FILE* out) {
  std::string why;
  std::vector<std::string> schemas;
  if (!stateSchema.empty()) {
    schemas.push_back(stateSchema);
  } else if (!db.SchemasWith(kStateTable, schemas, why)) {
    Say(why);
    return kExitFailed;
  }
  std::vector<MigrationRecord> all;
  for (const std::string& schema : schemas) {
    StateTable state(db, schema);
    bool exists = false;
    if (!state.Exists(exists, why) || (exists && !state.Load(all, why))) {
      Say(why);
      return kExitFailed;
    }
  }
  if (all.empty()) {
    Print(out, "%s", "no migrations recorded in this database");
    return kExitOk;
  }
  for (const MigrationRecord& m : all) {
    const std::string table = db.SchemaQualifies() ? m.schema + "." + m.table : m.table;
    Print(out,
          "%lld  %s.%s%s  %s -> %s  %s  %s rows: %s converted, %s absent, %s refused; "
          "started %s, %s %s",
          static_cast<long long>(m.id), table.c_str(), m.source.c_str(),
          m.target == m.source ? "" : (" into " + m.target).c_str(), Shown(m.from).c_str(),
          Shown(m.to).c_str(), m.state.c_str(), Grouped(m.rowsDone).c_str(),
          Grouped(m.converted).c_str(), Grouped(m.absent).c_str(), Grouped(m.refused).c_str(),
          m.started.c_str(), m.state == "running" ? "last batch" : "finished",
          (m.state == "running" ? m.updated : m.finished).c_str());
  }
  return kExitOk;
}

}  // namespace qxencode
