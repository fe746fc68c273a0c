/*
 * Chooses the SQLite or PostgreSQL implementation by the URL's prefix and keeps two outcomes
 * apart: Usage for a URL it will not take, Failed for a database that did not open. The row count
 * needs only Execute and the quoted table name, so it is written once for every implementation.
 */
#include "db/database.h"

#include <csignal>
#include <cstdlib>

#include "db/postgres_database.h"
#include "db/sqlite_database.h"

namespace qxencode {

namespace {

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

OpenStatus OpenDatabase(const std::string& url, std::unique_ptr<Database>& db, std::string& why) {
  if (StartsWith(url, "sqlite:")) {
    // The prefix is 7 characters long: sqlite:a.db leaves a.db.
    const std::string path = url.substr(7);
    if (path.empty()) {
      why = "--db sqlite:PATH names the database file";
      return OpenStatus::Usage;
    }
    db = OpenSqlite(path, why);
    return db ? OpenStatus::Ok : OpenStatus::Failed;
  }
  if (StartsWith(url, "postgresql://") || StartsWith(url, "postgres://")) {
    bool holds = false;
    // Checked before OpenPostgres, so a refused URL never leads to a connection.
    if (!PostgresUrlHoldsPassword(url, holds, why)) return OpenStatus::Usage;
    if (holds) {
      why =
          "the --db URL holds a password, which every user of the machine can read in the "
          "process list; give it in PGPASSWORD or in a password file (PGPASSFILE, ~/.pgpass)";
      return OpenStatus::Usage;
    }
    db = OpenPostgres(url, why);
    return db ? OpenStatus::Ok : OpenStatus::Failed;
  }
  why = "--db takes sqlite:PATH, postgresql://... or postgres://...";
  return OpenStatus::Usage;
}

bool Database::CountRows(std::uint64_t& rows, std::string& why) {
  std::vector<TextRow> result;
  if (!Execute("SELECT count(*) FROM " + QuotedTable(), {}, &result, why)) return false;
  // An aggregate without GROUP BY returns exactly one row, even for an empty table, so at(0) finds
  // it.
  rows = std::strtoull(result.at(0).at(0).value_or("0").c_str(), nullptr, 10);
  return true;
}

void CommitSent() {
#ifdef QXENCODE_TEST_HOOKS
  // Read once: a test run names the commit to die at.
  static long at = [] {
    const char* v = std::getenv("QXENCODE_TEST_KILL_AT_COMMIT");
    return v == nullptr ? 0L : std::strtol(v, nullptr, 10);
  }();
  static long seen = 0;
  // Unset or non-numeric text gives 0, which turns the hook off; with 3, the third call raises the
  // signal.
  if (at > 0 && ++seen == at) std::raise(SIGKILL);
#endif
}

}  // namespace qxencode
