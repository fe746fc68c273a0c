// SQLite through its C API.
#pragma once

#include <memory>
#include <string>

#include "db/dialects.h"

namespace qxencode {

bool SqliteClaims(const std::string& url);  // "sqlite:PATH"
OpenStatus OpenSqlite(const std::string& url, const OpenOptions& options,
                      std::unique_ptr<Dialect>& db, std::string& why);

// "name" with its quotes doubled: one identifier, whatever it holds.
std::string QuoteSqliteIdentifier(const std::string& name);

}  // namespace qxencode
