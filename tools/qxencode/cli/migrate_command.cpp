// migrate: a column of a database table converted where it lives, batch by
// batch in transactions, through the same forms and conversion path as the
// other commands.
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "cli/prepare.h"
#include "core/exit_status.h"
#include "db/database.h"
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

MigrationSettings SettingsOf(const Settings& s, const Prepared& p) {
  MigrationSettings m;
  m.request.table = s.table;
  m.request.column = s.columnName;
  m.request.into = s.into;
  m.request.keyColumn = s.keyColumn;
  m.request.rawSource = ReadsRawBytes(s);
  m.request.rawTarget = s.target.row->raw && s.target.format == Format::Raw;
  m.conversion = p.conversion;
  m.fromForm = p.source->RecordName();
  // The strings record their parameters: a run resumed with others goes on.
  m.toForm = p.target->RecordName();
  m.batch = s.batch;
  m.jobs = s.jobs;
  m.dryRun = s.dryRun;
  m.keepGoing = s.keepGoing;
  m.showProgress = ShowProgress(s.progress, false);
  return m;
}

}  // namespace

int RunMigrate(const Settings& s) {
  Prepared p;
  MigrationSettings m;
  if (!s.status) {
    if (const int status = Prepare(s, p)) return status;
    m = SettingsOf(s, p);
  }
  std::unique_ptr<Database> db;
  std::string why;
  switch (OpenDatabase(s.db, db, why)) {
    case OpenStatus::Usage:
      Say(why);
      return kExitUsage;
    case OpenStatus::Failed:
      Say(why);
      return kExitFailed;
    case OpenStatus::Ok:
      break;
  }
  if (s.status) return Flushed(ShowMigrations(*db, stdout));
  return Flushed(RunMigration(*db, m, stdout));
}

}  // namespace qxencode
