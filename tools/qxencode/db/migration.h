// A column migrated in place (or into another column): rows in key order, in
// batches of one transaction each, converted on worker threads, every new
// value proven, progress recorded in qxencode_migrations in the same
// transaction. A run killed at any moment resumes after its last commit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "cli/progress.h"
#include "core/formats.h"
#include "core/keys.h"
#include "core/target_form.h"
#include "db/database.h"

namespace qxencode {

struct MigrationSettings {
  TableRequest request;
  std::int32_t from = 0;
  Format fromFormat = Format::Hex;
  const Key* fromKey = nullptr;
  const TargetForm* target = nullptr;
  std::string fromForm, toForm;  // recorded names, e.g. "aes/hex", "cbc"
  std::size_t batch = 10000;
  unsigned jobs = 1;
  bool dryRun = false;
  bool keepGoing = false;
  bool binaryPlaintexts = false;
  bool lenient = false;  // values read need not be in their canonical form
  bool showProgress = false;
};

// The form's recorded name: the method, and the format of a raw form.
std::string FormName(std::int32_t method, Format format);

// Runs the migration and prints its report on out; messages go to stderr.
// Returns the exit status: 0 done (or nothing to do), 1 stopped, 2 some
// values refused with keepGoing.
int RunMigration(Database& db, const MigrationSettings& settings, std::FILE* out);

// Prints the recorded migrations.
int ShowMigrations(Database& db, std::FILE* out);

}  // namespace qxencode
