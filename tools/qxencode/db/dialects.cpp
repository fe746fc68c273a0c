/*
 * Finds the database backend for a --db value by walking a fixed table of claim and open function
 * pairs; the claiming row's status and reason go back to the caller unchanged.
 */
#include "db/dialects.h"

#include "db/mariadb_dialect.h"
#include "db/postgres_dialect.h"
#include "db/sqlite_dialect.h"

namespace qxencode {

namespace {

struct DialectEntry {
  bool (*claims)(const std::string& url);
  OpenStatus (*open)(const std::string& url, const OpenOptions& options,
                     std::unique_ptr<Dialect>& db, std::string& why);
};

// In the order they are asked: the first that claims a --db opens it.
const DialectEntry kDialects[] = {
    {SqliteClaims, OpenSqlite},
    {PostgresClaims, OpenPostgres},
    {MariadbClaimsUrl, OpenMariadb},
};

}  // namespace

OpenStatus OpenDatabase(const std::string& url, const OpenOptions& options,
                        std::unique_ptr<Dialect>& db, std::string& why) {
  for (const DialectEntry& d : kDialects) {
    // A failed open ends the search too: later rows are not asked, so why keeps the claiming
    // dialect's own reason.
    if (d.claims(url)) return d.open(url, options, db, why);
  }
  why =
      "--db takes sqlite:PATH, postgresql://... or postgres://... (or libpq's host=... "
      "dbname=...), mysql://... or mariadb://...";
  return OpenStatus::Usage;
}

}  // namespace qxencode
