// A column migrated in place (or into another column): rows in key order, in
// batches of one transaction each, converted on worker threads, every new
// value proven and read back, progress recorded in qxencode_migrations in
// the same transaction. A run killed at any moment resumes after its last
// commit; the data, classified by its form, says whether the work is done.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "db/dialect.h"
#include "db/table_rules.h"
#include "forms/conversion.h"

namespace qxencode {

enum class MigrationMode {
  Migrate,  // the rows after the record's cursor
  CatchUp,  // the rows in the old form, wherever they are
  Verify,   // every row classified by its form; nothing written
  Finish,   // the trigger of --online dropped
};

struct MigrationSettings {
  TableRequest request;
  Conversion conversion;         // from a stored form to another, both of the registry
  std::string fromForm, toForm;  // recorded names, e.g. "aes/hex", "cbc"
  std::string stateSchema;       // empty: the migrated table's
  MigrationMode mode = MigrationMode::Migrate;
  bool online = false;        // --into with a trigger that clears stale new values
  std::size_t batch = 10000;  // rows, or the most rows when sized by time
  bool batchByTime = false;   // Argon2id: batches of about batchSeconds each
  double batchSeconds = 1.0;
  unsigned pauseMs = 0;  // between batches
  unsigned jobs = 1;
  bool dryRun = false;
  bool keepGoing = false;
  bool showProgress = false;
};

// Runs the migration (or the mode asked) and prints its report on out;
// messages go to stderr. Returns the exit status: 0 done (or nothing to
// do), 1 stopped or rows left in the old form, 2 some values refused with
// keepGoing.
int RunMigration(Dialect& db, const MigrationSettings& settings, std::FILE* out);

// Prints the recorded migrations (of stateSchema, or of every schema).
int ShowMigrations(Dialect& db, const std::string& stateSchema, std::FILE* out);

// "qxencode_<table>_<column>": the trigger of --online.
std::string OnlineTriggerName(const TablePlan& plan);

}  // namespace qxencode
