// MariaDB and MySQL through libmariadb (MariaDB Connector/C).
#pragma once

#include <memory>
#include <string>

#include "db/dialects.h"

namespace qxencode {

// "mysql://..." or "mariadb://..." (db/mariadb_url.h).
bool MariadbClaimsUrl(const std::string& url);
// A URL that holds a password, or that cannot be read, is a usage error:
// passwords come from MYSQL_PWD or an option file, never from the command
// line.
OpenStatus OpenMariadb(const std::string& url, const OpenOptions& options,
                       std::unique_ptr<Dialect>& db, std::string& why);

// The GET_LOCK that guards the records of a database: named after it, by
// its hash where the name would pass the 64 characters a lock name may
// have.
std::string MariadbRecordsLock(const std::string& database);

// `name` with its backticks doubled: one identifier, whatever it holds.
std::string QuoteMariadbIdentifier(const std::string& name);

}  // namespace qxencode
