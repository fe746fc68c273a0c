// A column migrated in place (or into another column): rows in key order, in
// batches of one transaction each, converted on worker threads, every new
// value proven, progress recorded in qxencode_migrations in the same
// transaction. A run killed at any moment resumes after its last commit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "db/database.h"
#include "forms/conversion.h"

namespace qxencode {

struct MigrationSettings {
  TableRequest request;
  Conversion conversion;         // from a stored form to another, both of the registry
  std::string fromForm, toForm;  // recorded names, e.g. "aes/hex", "cbc"
  std::size_t batch = 10000;
  unsigned jobs = 1;
  bool dryRun = false;
  bool keepGoing = false;
  bool showProgress = false;
};

// Runs the migration and prints its report on out; messages go to stderr.
// Returns the exit status: 0 done (or nothing to do), 1 stopped, 2 some
// values refused with keepGoing.
int RunMigration(Database& db, const MigrationSettings& settings, std::FILE* out);

// Prints the recorded migrations.
int ShowMigrations(Database& db, std::FILE* out);

}  // namespace qxencode
