// The databases the migration reaches: one row each in dialects.cpp.
#pragma once

#include <memory>
#include <string>

#include "db/dialect.h"

namespace qxencode {

enum class OpenStatus { Ok, Failed, Usage };

// Opens the database that --db names ("sqlite:PATH", "postgresql://...",
// libpq's "host=... dbname=...", "mysql://...", "mariadb://..."); a --db that names none, or that
// holds a password, is a usage error.
OpenStatus OpenDatabase(const std::string& url, const OpenOptions& options,
                        std::unique_ptr<Dialect>& db, std::string& why);

}  // namespace qxencode
