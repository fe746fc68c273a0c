/*
 * Stores migration records as rows of one SQL table and reads them back, values passing as text or
 * NULL through Database::Execute. Insert picks the id by which Reload and Update find the row, so
 * a record is inserted or loaded before either is called. The column list, FromRow and Load's
 * check agree only by position and count, so a change of columns has to reach all of them and the
 * writing statements.
 */
#include "db/state_table.h"

#include <cstdlib>
#include <ctime>

namespace qxencode {

namespace {

// Types both databases know; text times so that every database shows the same.
constexpr const char* kCreate =
    "CREATE TABLE IF NOT EXISTS qxencode_migrations ("
    "id BIGINT PRIMARY KEY, version INTEGER NOT NULL, table_name TEXT NOT NULL, "
    "source_column TEXT NOT NULL, target_column TEXT NOT NULL, from_form TEXT NOT NULL, "
    "to_form TEXT NOT NULL, state TEXT NOT NULL, last_key TEXT, rows_done BIGINT NOT NULL, "
    "converted BIGINT NOT NULL, absent BIGINT NOT NULL, refused BIGINT NOT NULL, "
    "started_at TEXT NOT NULL, updated_at TEXT NOT NULL, finished_at TEXT)";

// FromRow indexes by this order, from id at 0 to finished_at at 15. No clause ends it, so that
// Load and Reload can append their own.
constexpr const char* kColumns =
    "SELECT id, version, table_name, source_column, target_column, from_form, to_form, state, "
    "last_key, rows_done, converted, absent, refused, started_at, updated_at, finished_at "
    "FROM qxencode_migrations";

// NULL reads as 0, so a row without a version cannot pass for version 1.
std::uint64_t Number(const std::optional<std::string>& s) {
  return s ? std::strtoull(s->c_str(), nullptr, 10) : 0;
}

MigrationRecord FromRow(const TextRow& r) {
  MigrationRecord m;
  m.id = static_cast<std::int64_t>(Number(r[0]));
  m.table = r[2].value_or("");
  m.source = r[3].value_or("");
  m.target = r[4].value_or("");
  m.from = r[5].value_or("");
  m.to = r[6].value_or("");
  m.state = r[7].value_or("");
  // Stays optional, so that NULL, no key yet, remains distinct from an empty key.
  m.lastKey = r[8];
  m.rowsDone = Number(r[9]);
  m.converted = Number(r[10]);
  m.absent = Number(r[11]);
  m.refused = Number(r[12]);
  m.started = r[13].value_or("");
  m.updated = r[14].value_or("");
  m.finished = r[15].value_or("");
  return m;
}

// In the order of Update's placeholders: id is $1, finished_at $9. An empty finishing time goes in
// as NULL, which FromRow turns back into an empty string.
std::vector<std::optional<std::string>> Fields(const MigrationRecord& m) {
  return {std::to_string(m.id),
          m.state,
          m.lastKey,
          std::to_string(m.rowsDone),
          std::to_string(m.converted),
          std::to_string(m.absent),
          std::to_string(m.refused),
          m.updated,
          m.finished.empty() ? std::nullopt : std::optional<std::string>(m.finished)};
}

const char* kOtherVersion =
    "the state table qxencode_migrations was written by another version of qxencode; "
    "finish its migrations with that version, or move the table aside";

}  // namespace

// A table that exists is left as it is, even one of another version; Load is what refuses it.
bool StateTable::Create(std::string& why) { return db_.Execute(kCreate, {}, nullptr, why); }

bool StateTable::Load(std::vector<MigrationRecord>& records, std::string& why) {
  std::vector<TextRow> rows;
  if (!db_.Execute(std::string(kColumns) + " ORDER BY id", {}, &rows, why)) {
    // Missing columns and a lost connection look alike here: say both.
    why = "cannot read the state table qxencode_migrations (" + why +
          "); if it was written by another version of qxencode, finish its migrations with "
          "that version, or move the table aside";
    return false;
  }
  for (const TextRow& r : rows) {
    // The size is tested first so that r[1] exists when read. Rows before a refused one are
    // already in `records`.
    if (r.size() != 16 || Number(r[1]) != kStateVersion) {
      why = kOtherVersion;
      return false;
    }
    records.push_back(FromRow(r));
  }
  return true;
}

bool StateTable::Reload(MigrationRecord& record, std::string& why) {
  std::vector<TextRow> rows;
  if (!db_.Execute(std::string(kColumns) + " WHERE id = $1" + db_.LockClause(),
                   {std::to_string(record.id)}, &rows, why))
    return false;
  // The id is the primary key, so this means no row was found; `record` keeps its old contents.
  if (rows.size() != 1) {
    why = "the record of this migration has gone from qxencode_migrations";
    return false;
  }
  record = FromRow(rows[0]);
  return true;
}

bool StateTable::Insert(MigrationRecord& m, std::string& why) {
  std::vector<TextRow> rows;
  // On an empty table the id becomes 1; with ids 1, 2 and 5 it becomes 6. Should another insert
  // take the same id first, the primary key makes this one fail.
  if (!db_.Execute("SELECT coalesce(max(id), 0) + 1 FROM qxencode_migrations", {}, &rows, why))
    return false;
  m.id = static_cast<std::int64_t>(Number(rows.at(0).at(0)));
  return db_.Execute(
      "INSERT INTO qxencode_migrations (id, version, table_name, source_column, target_column, "
      "from_form, to_form, state, last_key, rows_done, converted, absent, refused, started_at, "
      "updated_at, finished_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, "
      "$14, $15, $16)",
      {std::to_string(m.id), std::to_string(kStateVersion), m.table, m.source, m.target, m.from,
       m.to, m.state, m.lastKey, std::to_string(m.rowsDone), std::to_string(m.converted),
       std::to_string(m.absent), std::to_string(m.refused), m.started, m.updated,
       m.finished.empty() ? std::nullopt : std::optional<std::string>(m.finished)},
      nullptr, why);
}

bool StateTable::Update(const MigrationRecord& m, std::string& why) {
  return db_.Execute(
      "UPDATE qxencode_migrations SET state = $2, last_key = $3, rows_done = $4, converted = $5, "
      "absent = $6, refused = $7, updated_at = $8, finished_at = $9 WHERE id = $1",
      Fields(m), nullptr, why);
}

std::string UtcNow() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  // The text takes 23 characters and a closing zero.
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &tm);
  return text;
}

}  // namespace qxencode
