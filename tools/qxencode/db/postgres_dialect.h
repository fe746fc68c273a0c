// PostgreSQL through libpq.
#pragma once

#include <memory>
#include <string>

#include "db/dialects.h"

namespace qxencode {

// "postgresql://...", "postgres://..." or libpq's "keyword=value ...".
bool PostgresClaims(const std::string& url);
// A URL that holds a password is a usage error: passwords come from
// PGPASSWORD or a password file, never from the command line.
OpenStatus OpenPostgres(const std::string& url, const OpenOptions& options,
                        std::unique_ptr<Dialect>& db, std::string& why);

// Whether libpq reads a password out of url; false when it cannot read url.
bool PostgresUrlHoldsPassword(const std::string& url, bool& holds, std::string& why);

}  // namespace qxencode
