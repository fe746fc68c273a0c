// qxencode migrate: a column of a database table converted where it lives.
#pragma once

namespace qxencode {

// The one-line summary shown by "qxencode --help".
constexpr const char* kMigrateHelp =
    "Convert a column of a SQLite or PostgreSQL table in place, crash-safe and resumable";

// Whether the command line is "qxencode migrate ...".
bool IsMigrateCommand(int argc, char** argv);

// Parses the rest of the command line and runs; returns the exit status.
int RunMigrateCommand(int argc, char** argv);

}  // namespace qxencode
