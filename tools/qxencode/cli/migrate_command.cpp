// migrate: a column of a database table converted where it lives, batch by
// batch in transactions, through the same forms and conversion path as the
// other commands.
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "cli/prepare.h"
#include "core/exit_status.h"
#include "db/dialects.h"
#include "db/migration.h"
#include "report/messages.h"
#include "report/output.h"

namespace qxencode {

namespace {

// The report is printed with stdio by the database code: its failure to
// reach the output is a failure of the run.
int Flushed(int status) {
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    NoteWriteFailed();
    return status == kExitUsage ? status : kExitFailed;
  }
  return status;
}

MigrationMode ModeOf(const Settings& s) {
  return s.verifyRows ? MigrationMode::Verify
         : s.catchUp  ? MigrationMode::CatchUp
         : s.finish   ? MigrationMode::Finish
                      : MigrationMode::Migrate;
}

// With --finish, no form is made (p holds none).
MigrationSettings SettingsOf(const Settings& s, const Prepared& p) {
  MigrationSettings m;
  m.request.table = s.table;
  m.request.column = s.columnName;
  m.request.into = s.into;
  m.request.keyColumns = s.keyColumns;
  m.mode = ModeOf(s);
  m.stateSchema = s.stateSchema;
  m.online = s.online;
  if (p.source == nullptr) return m;
  m.request.rawSource = ReadsRawBytes(s);
  m.request.rawTarget = s.target.row->raw && s.target.format == Format::Raw;
  m.conversion = p.conversion;
  m.fromForm = p.source->RecordName();
  // The strings record their parameters: a run resumed with others goes on.
  m.toForm = p.target->RecordName();
  m.batch = s.batch;
  m.batchByTime = s.UsesArgon2id();
  m.batchSeconds = s.batchSeconds;
  m.pauseMs = s.pauseMs;
  m.jobs = s.jobs;
  m.dryRun = s.dryRun;
  m.keepGoing = s.keepGoing;
  m.showProgress = ShowProgress(s.progress, false);
  return m;
}

}  // namespace

int RunMigrate(const Settings& s) {
  Prepared p;
  if (!s.status && !s.finish) {
    if (const int status = Prepare(s, p)) return status;
  }
  const MigrationSettings m = SettingsOf(s, p);
  OpenOptions open;
  open.lockTimeoutMs = s.lockTimeoutMs;
  std::unique_ptr<Dialect> db;
  std::string why;
  switch (OpenDatabase(s.db, open, db, why)) {
    case OpenStatus::Usage:
      Say(why);
      return kExitUsage;
    case OpenStatus::Failed:
      Say(why);
      return kExitFailed;
    case OpenStatus::Ok:
      break;
  }
  if (s.status) return Flushed(ShowMigrations(*db, s.stateSchema, stdout));
  return Flushed(RunMigration(*db, m, stdout));
}

}  // namespace qxencode
