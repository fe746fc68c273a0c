// The table qxencode_migrations, in the migrated database itself: one row per
// migration of a column, updated in the transaction of every batch, so that
// it says exactly which rows hold the new form. It holds names, forms and
// counts; nothing derived from a key or a value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/database.h"

namespace qxencode {

constexpr const char* kStateTable = "qxencode_migrations";
constexpr int kStateVersion = 1;

struct MigrationRecord {
  std::int64_t id = 0;
  std::string table, source, target;   // the column read and the column written
  std::string from, to;                // the forms, e.g. "aes/hex" and "cbc"
  std::string state;                   // "running" or "done"
  std::optional<std::string> lastKey;  // the key of the last row done
  std::uint64_t rowsDone = 0, converted = 0, absent = 0, refused = 0;
  std::string started, updated, finished;
};

class StateTable {
 public:
  explicit StateTable(Database& db) : db_(db) {}

  bool Exists(bool& exists, std::string& why) { return db_.TableExists(kStateTable, exists, why); }
  bool Create(std::string& why);
  // Every record, oldest first; refuses a table written by another version.
  bool Load(std::vector<MigrationRecord>& records, std::string& why);
  // Reads one record inside the current transaction (PostgreSQL: locked).
  bool Reload(MigrationRecord& record, std::string& why);
  // Gives the record a new id and stores it.
  bool Insert(MigrationRecord& record, std::string& why);
  bool Update(const MigrationRecord& record, std::string& why);

 private:
  Database& db_;
};

// "2026-12-24 06:40:00 UTC"
std::string UtcNow();

}  // namespace qxencode
