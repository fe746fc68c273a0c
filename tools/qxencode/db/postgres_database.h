// PostgreSQL through libpq: libpq's URI form and its PG* environment
// variables, identifiers quoted by PQescapeIdentifier, every value bound.
#pragma once

#include <memory>
#include <string>

#include "db/database.h"

namespace qxencode {

// Whether the URL names a password (user:password@ or ?password=); false
// with why set when libpq cannot read the URL at all.
bool PostgresUrlHoldsPassword(const std::string& url, bool& holds, std::string& why);

std::unique_ptr<Database> OpenPostgres(const std::string& url, std::string& why);

}  // namespace qxencode
