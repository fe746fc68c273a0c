// SQLite through its C API: a file opened with a busy timeout, identifiers in
// double quotes (a quote inside doubled), every value bound.
#pragma once

#include <memory>
#include <string>

#include "db/database.h"

namespace qxencode {

std::unique_ptr<Database> OpenSqlite(const std::string& path, std::string& why);

// "name" with every " doubled: an identifier, whatever it holds.
std::string QuoteSqliteIdentifier(const std::string& name);

}  // namespace qxencode
