/*
 * Stores migration records as rows of a database table and reads them back, with values travelling
 * as text in both directions. Create makes or widens the table, Load reads the records in id
 * order, Insert gives a new record its id, and Update and Reload find the row again by that id.
 * Current remembers in current_ that the newer columns are there, which spares later calls the
 * lookup. Reload and Insert name those columns without asking, so a table lacking them has to go
 * through Create first.
 */
#include "db/state_table.h"

#include <cstdlib>
#include <ctime>

namespace qxencode {

namespace {

// Types every database knows; text times so that every database shows the same.
constexpr const char* kColumnsV1 =
    "id BIGINT PRIMARY KEY, version INTEGER NOT NULL, table_name TEXT NOT NULL, "
    "source_column TEXT NOT NULL, target_column TEXT NOT NULL, from_form TEXT NOT NULL, "
    "to_form TEXT NOT NULL, state TEXT NOT NULL, last_key TEXT, rows_done BIGINT NOT NULL, "
    "converted BIGINT NOT NULL, absent BIGINT NOT NULL, refused BIGINT NOT NULL, "
    "started_at TEXT NOT NULL, updated_at TEXT NOT NULL, finished_at TEXT";
// Create writes these into a new table and adds them one by one to an old one, so both paths end
// with the same columns.
constexpr const char* kAdded[] = {"schema_name TEXT", "key_columns TEXT"};

// FromRow reads by position, so this order is fixed: id is r[0], finished_at r[15]. The trailing
// comma awaits the two columns Select appends as r[16] and r[17].
constexpr const char* kSelect =
    "SELECT id, version, table_name, source_column, target_column, from_form, to_form, state, "
    "last_key, rows_done, converted, absent, refused, started_at, updated_at, finished_at, ";

// NULL and text without leading digits both give 0, which Load then refuses when it is a version.
std::uint64_t Number(const std::optional<std::string>& s) {
  return s ? std::strtoull(s->c_str(), nullptr, 10) : 0;
}

// An unfinished migration has an empty finished time, stored as NULL and read back as empty by
// FromRow. lastKey does not pass through here, so an empty key text is not turned into "no key
// yet".
std::optional<std::string> OrNull(const std::string& s) {
  return s.empty() ? std::nullopt : std::optional<std::string>(s);
}

MigrationRecord FromRow(const TextRow& r, const std::string& stateSchema) {
  MigrationRecord m;
  m.id = static_cast<std::int64_t>(Number(r[0]));
  m.version = static_cast<int>(Number(r[1]));
  m.table = r[2].value_or("");
  m.source = r[3].value_or("");
  m.target = r[4].value_or("");
  m.from = r[5].value_or("");
  m.to = r[6].value_or("");
  m.state = r[7].value_or("");
  m.lastKey = r[8];
  m.rowsDone = Number(r[9]);
  m.converted = Number(r[10]);
  m.absent = Number(r[11]);
  m.refused = Number(r[12]);
  m.started = r[13].value_or("");
  m.updated = r[14].value_or("");
  m.finished = r[15].value_or("");
  // A record of version 1 was of a table of the state table's schema.
  m.schema = r[16].value_or(stateSchema);
  m.keyColumns = r[17].value_or("");
  return m;
}

const char* kOtherVersion =
    "the state table qxencode_migrations was written by another version of qxencode; "
    "finish its migrations with that version, or move the table aside";

}  // namespace

// The NULLs stand in for the absent columns, so a row has 18 fields whatever the table's age.
std::string StateTable::Select(bool current) const {
  return std::string(kSelect) + (current ? "schema_name, key_columns" : "NULL, NULL") + " FROM " +
         Name();
}

// An absent table is a success with exists false; false is returned when the lookup or the check
// fails.
bool StateTable::Exists(bool& exists, std::string& why) {
  if (!db_.TableExists(schema_, kStateTable, exists, why)) return false;
  return !exists || db_.CheckStateTable(schema_, kStateTable, why);
}

bool StateTable::Create(std::string& why) {
  bool exists = false, current = false;
  if (!Exists(exists, why)) return false;
  if (!exists) {
    return db_.Execute(
        "CREATE TABLE " + Name() + " (" + kColumnsV1 + ", " + kAdded[0] + ", " + kAdded[1] + ")",
        {}, nullptr, why);
  }
  if (!Current(current, why)) return false;
  for (const char* column : kAdded) {
    if (!current &&
        !db_.Execute("ALTER TABLE " + Name() + " ADD COLUMN " + column, {}, nullptr, why))
      return false;
  }
  current_ = true;
  return true;
}

// A "no" is looked up again on the next call, since Create may widen the table in between; a "yes"
// is kept.
bool StateTable::Current(bool& current, std::string& why) {
  if (current_) {
    current = true;
    return true;
  }
  TableFacts facts;
  if (!db_.DescribeTable(schema_, kStateTable, facts, why)) return false;
  current = false;
  for (const ColumnFacts& c : facts.columns)
    current = current || db_.SameName(c.name, "schema_name");
  current_ = current;
  return true;
}

bool StateTable::Load(std::vector<MigrationRecord>& records, std::string& why) {
  std::vector<TextRow> rows;
  bool current = false;
  if (!Current(current, why)) return false;
  if (!db_.Execute(Select(current) + " ORDER BY id", {}, &rows, why)) {
    // Missing columns and a lost connection look alike here: say both.
    why = "cannot read the state table qxencode_migrations (" + why +
          "); if it was written by another version of qxencode, finish its migrations with "
          "that version, or move the table aside";
    return false;
  }
  for (const TextRow& r : rows) {
    const std::uint64_t version = Number(r[1]);
    // One row of an unknown version refuses the whole load, even after rows of version 1 or 2 were
    // accepted.
    if (r.size() != 18 || (version != 1 && version != kStateVersion)) {
      why = kOtherVersion;
      return false;
    }
    records.push_back(FromRow(r, schema_));
  }
  return true;
}

// The record is replaced after exactly one row was found; on failure it keeps its old contents.
bool StateTable::Reload(MigrationRecord& record, std::string& why) {
  std::vector<TextRow> rows;
  if (!db_.Execute(Select(true) + " WHERE id = " + P(1) + db_.LockClause(),
                   {std::to_string(record.id)}, &rows, why))
    return false;
  if (rows.size() != 1) {
    why = "the record of this migration has gone from qxencode_migrations";
    return false;
  }
  record = FromRow(rows[0], schema_);
  return true;
}

bool StateTable::Insert(MigrationRecord& m, std::string& why) {
  std::vector<TextRow> rows;
  // An empty table gives 0 + 1 = 1, and ids 1, 2 and 7 give 8. The primary key on id keeps two
  // runs from both storing the same number.
  if (!db_.Execute("SELECT coalesce(max(id), 0) + 1 FROM " + Name(), {}, &rows, why)) return false;
  m.id = static_cast<std::int64_t>(Number(rows.at(0).at(0)));
  m.version = kStateVersion;
  std::string marks;
  // One mark for each of the 18 columns named below; the column list, this count and the values
  // have to change together.
  for (int i = 1; i <= 18; ++i) marks += (i == 1 ? "" : ", ") + P(i);
  return db_.Execute(
      "INSERT INTO " + Name() +
          " (id, version, schema_name, table_name, source_column, target_column, key_columns, "
          "from_form, to_form, state, last_key, rows_done, converted, absent, refused, "
          "started_at, updated_at, finished_at) VALUES (" +
          marks + ")",
      {std::to_string(m.id), std::to_string(kStateVersion), m.schema, m.table, m.source, m.target,
       m.keyColumns, m.from, m.to, m.state, m.lastKey, std::to_string(m.rowsDone),
       std::to_string(m.converted), std::to_string(m.absent), std::to_string(m.refused), m.started,
       m.updated, OrNull(m.finished)},
      nullptr, why);
}

// Writes progress alone: names, forms, version and start time stay as Insert stored them.
bool StateTable::Update(const MigrationRecord& m, std::string& why) {
  return db_.Execute("UPDATE " + Name() + " SET state = " + P(1) + ", last_key = " + P(2) +
                         ", rows_done = " + P(3) + ", converted = " + P(4) + ", absent = " + P(5) +
                         ", refused = " + P(6) + ", updated_at = " + P(7) +
                         ", finished_at = " + P(8) + " WHERE id = " + P(9),
                     {m.state, m.lastKey, std::to_string(m.rowsDone), std::to_string(m.converted),
                      std::to_string(m.absent), std::to_string(m.refused), m.updated,
                      OrNull(m.finished), std::to_string(m.id)},
                     nullptr, why);
}

std::string UtcNow() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &tm);
  return text;
}

}  // namespace qxencode
