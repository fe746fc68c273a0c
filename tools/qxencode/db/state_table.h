// The table qxencode_migrations, in the migrated database itself (on
// PostgreSQL in the migrated table's schema, or --state-schema): one row per
// migration of a column, updated in the transaction of every batch. It holds
// names, forms and counts, nothing derived from a key or a value; it is a
// hint for resuming, and the data decides whether the work is done.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/dialect.h"

namespace qxencode {

constexpr const char* kStateTable = "qxencode_migrations";
// Version 1 had no schema and no key columns; its records are read, and
// the table gains the columns, but an unfinished run of it is not resumed.
constexpr int kStateVersion = 2;

struct MigrationRecord {
  std::int64_t id = 0;
  int version = kStateVersion;
  std::string schema, table, source, target;  // the column read and the column written
  std::string from, to;                       // the forms, e.g. "aes/hex" and "cbc"
  std::string state;                          // "running" or "done"
  std::optional<std::string> lastKey;         // the key of the last row done (key_text.h)
  std::string keyColumns;                     // the key's columns (key_text.h)
  std::uint64_t rowsDone = 0, converted = 0, absent = 0, refused = 0;
  std::string started, updated, finished;
};

class StateTable {
 public:
  StateTable(Dialect& db, std::string schema) : db_(db), schema_(std::move(schema)) {}

  const std::string& Schema() const { return schema_; }
  // Whether it exists; one that exists must be trusted (Dialect::CheckStateTable).
  bool Exists(bool& exists, std::string& why);
  // Creates it, or gives a table of version 1 the columns of this one.
  bool Create(std::string& why);
  // Every record, oldest first; refuses a table written by another version.
  bool Load(std::vector<MigrationRecord>& records, std::string& why);
  // Reads one record inside the current transaction (PostgreSQL: locked).
  bool Reload(MigrationRecord& record, std::string& why);
  // Gives the record a new id and stores it.
  bool Insert(MigrationRecord& record, std::string& why);
  bool Update(const MigrationRecord& record, std::string& why);

 private:
  std::string Name() const { return db_.Qualified(schema_, kStateTable); }
  std::string P(int i) const { return db_.Param(i); }
  // Whether it has the columns of this version.
  bool Current(bool& current, std::string& why);
  std::string Select(bool current) const;

  Dialect& db_;
  std::string schema_;
  bool current_ = false;
};

// "2026-12-24 06:40:00 UTC"
std::string UtcNow();

}  // namespace qxencode
