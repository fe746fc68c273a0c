/*
 * Decides whether a table can be migrated and writes the answer into a TablePlan, or a reason into
 * why. PlanTable drives the rest: it resolves the table, finds the columns, checks their types,
 * chooses the key, fills the plan, and then runs the checks that read the table's rows. Column
 * pointers refer to one TableFacts local to PlanTable, so comparing pointers tells whether two
 * names mean the same column, and just names are copied into the plan.
 */
#include "db/table_rules.h"

#include <algorithm>
#include <cstdlib>

namespace qxencode {

namespace {

// The result points into t.columns and lasts as long as t does. Names are compared by the
// database's own rule, so two spellings may find one column.
const ColumnFacts* FindColumn(const Dialect& db, const TableFacts& t, const std::string& name) {
  for (const ColumnFacts& c : t.columns) {
    if (db.SameName(c.name, name)) return &c;
  }
  return nullptr;
}

bool CanHold(const Dialect& db, const ColumnFacts& c, bool raw, std::string& why) {
  if (raw && !c.holdsBytes) {
    why = "column " + db.Quote(c.name) + " is " + c.type +
          ", which cannot hold raw bytes (--format raw needs a " + db.BytesType() + " column)";
    return false;
  }
  if (!raw && !c.holdsText) {
    why = "column " + db.Quote(c.name) + " is " + c.type +
          ", which cannot hold a text form (use a " + db.TextType() + " column, or --format raw " +
          "for a " + db.BytesType() + ")";
    return false;
  }
  return true;
}

// Compares without regard to order: (b, a) equals (a, b). The copy in a loses each name matched,
// so one entry cannot answer for two.
bool SameSet(const Dialect& db, std::vector<std::string> a, const std::vector<std::string>& b) {
  if (a.size() != b.size()) return false;
  for (const std::string& name : b) {
    auto at = std::find_if(a.begin(), a.end(),
                           [&](const std::string& x) { return db.SameName(x, name); });
    if (at == a.end()) return false;
    a.erase(at);
  }
  return true;
}

const char* kAdvice =
    "name a unique, not-null column (or columns: --key-column a,b) with --key-column";

// The key: --key-column, else the primary key. SQLite's rowid is a key only
// where it is an INTEGER PRIMARY KEY, which is the primary key then: a
// VACUUM renumbers any other.
bool ChooseKey(const Dialect& db, const TableFacts& t, const TableRequest& r,
               std::vector<const ColumnFacts*>& key, std::string& why) {
  const std::string table = db.Quote(t.table);
  std::vector<std::string> primary;
  std::vector<const ColumnFacts*> byPosition;
  for (const ColumnFacts& c : t.columns) {
    if (c.primaryKey > 0) byPosition.push_back(&c);
  }
  // A positive primaryKey is the column's place in the key. Sorting by it gives the key's own
  // order, which may differ from the order of the table's columns.
  std::sort(byPosition.begin(), byPosition.end(), [](const ColumnFacts* a, const ColumnFacts* b) {
    return a->primaryKey < b->primaryKey;
  });
  for (const ColumnFacts* c : byPosition) primary.push_back(c->name);
  if (r.keyColumns.empty()) {
    if (primary.empty()) {
      why = "table " + table + " has no primary key: " + kAdvice;
      return false;
    }
    key = byPosition;
    return true;
  }
  std::vector<std::string> declared;
  for (const std::string& name : r.keyColumns) {
    const ColumnFacts* c = FindColumn(db, t, name);
    if (c == nullptr) {
      why = "table " + table + " has no column " + db.Quote(name);
      return false;
    }
    // Pointers are compared, not the typed names, so two spellings of one column count as a
    // repeat.
    if (std::find(key.begin(), key.end(), c) != key.end()) {
      why = "--key-column names " + db.Quote(c->name) + " twice";
      return false;
    }
    key.push_back(c);
    declared.push_back(c->name);
  }
  // The whole set has to match a unique key. With id unique, "id,name" is refused although its
  // pairs cannot repeat, because no index covers exactly those columns.
  bool unique = SameSet(db, declared, primary);
  for (const std::vector<std::string>& u : t.uniqueKeys)
    unique = unique || SameSet(db, declared, u);
  if (!unique) {
    why = "--key-column " + KeyName(declared) +
          " is not unique by an index of its own (in the columns' collations): " + kAdvice;
    return false;
  }
  return true;
}

// Rows with a NULL in the key would never come after any key.
bool NoNullKeys(Dialect& db, const TablePlan& plan, const std::vector<const ColumnFacts*>& key,
                std::string& why) {
  std::string where;
  for (const ColumnFacts* c : key) {
    // Uniqueness does not rule out NULL, so nullable columns are searched. For a key (a, b) where
    // b alone is nullable, the condition is just b IS NULL; with none nullable no query is run.
    if (c->notNull) continue;
    where += (where.empty() ? "" : " OR ") + db.Quote(c->name) + " IS NULL";
  }
  if (where.empty()) return true;
  std::vector<TextRow> rows;
  if (!db.Execute(
          "SELECT count(*) FROM " + db.Qualified(plan.schema, plan.table) + " WHERE " + where, {},
          &rows, why))
    return false;
  const std::string n = rows.empty() || !rows[0][0] ? "0" : *rows[0][0];
  if (n != "0") {
    why = "the key " + KeyName(plan.key) + " holds NULL in " + n + " rows: " + kAdvice;
    return false;
  }
  return true;
}

// A column that pads, or is shorter than the longest new value, would store
// values that no longer decode, or fail after the work: refused before it.
bool FitsNewValues(Dialect& db, const TablePlan& plan, const ColumnFacts& into,
                   const NewLength& newLength, std::string& why) {
  const std::string name = db.Quote(into.name);
  if (into.pads) {
    why = "column " + name + " is " + into.type +
          ", which pads its values with blanks, so that they no longer decode: use a " +
          db.TextType() + " column";
    return false;
  }
  // A negative capacity means no limit to compare with, and without newLength there is no length
  // to compare; either way the query is skipped.
  if (into.capacity < 0 || !newLength) return true;
  std::vector<TextRow> rows;
  if (!db.Execute("SELECT max(" + db.ByteLength(db.Quote(plan.column)) + ") FROM " +
                      db.Qualified(plan.schema, plan.table),
                  {}, &rows, why))
    return false;
  // max() over no rows is NULL and counts as 0, so an empty table is still judged by the new
  // length of an empty value.
  const std::int64_t longest =
      rows.empty() || !rows[0][0] ? 0 : std::strtoll(rows[0][0]->c_str(), nullptr, 10);
  const std::int64_t need = newLength(longest);
  // An unknown length of -1 passes, as capacity is at least 0 here. If the longest value of 16
  // bytes becomes 44 characters, a capacity of 40 is refused and 44 accepted.
  if (need > into.capacity) {
    why = "column " + name + " is " + into.type + ", too short for the longest new value (" +
          std::to_string(need) + " characters): widen it, or --into a wider column";
    return false;
  }
  return true;
}

}  // namespace

bool PlanTable(Dialect& db, const TableRequest& r, const NewLength& newLength, TablePlan& plan,
               std::string& why) {
  bool found = false;
  if (!db.ResolveTable(r.table, plan.schema, plan.table, found, why)) return false;
  if (!found) {
    why = "no table " + db.Quote(r.table) + " in the database";
    return false;
  }
  TableFacts t;
  if (!db.DescribeTable(plan.schema, plan.table, t, why)) return false;
  const std::string& intoName = r.into.empty() ? r.column : r.into;
  const ColumnFacts* column = FindColumn(db, t, r.column);
  const ColumnFacts* into = FindColumn(db, t, intoName);
  for (const auto& [c, name] : {std::pair{column, &r.column}, std::pair{into, &intoName}}) {
    if (c == nullptr) {
      why = "table " + db.Quote(r.table) + " has no column " + db.Quote(*name);
      return false;
    }
  }
  // The two columns are judged by separate flags, and when they are one column it has to hold both
  // the old and the new form.
  if (!CanHold(db, *column, r.rawSource, why) || !CanHold(db, *into, r.rawTarget, why))
    return false;
  std::vector<const ColumnFacts*> key;
  if (!ChooseKey(db, t, r, key, why)) return false;
  // Rows are found again by their key, so writing to a key column would lose the place in the
  // table.
  for (const ColumnFacts* c : {column, into}) {
    if (std::find(key.begin(), key.end(), c) != key.end()) {
      why = "column " + db.Quote(c->name) +
            " is the key the rows are found by; it is never converted or written";
      return false;
    }
  }
  // Names are taken from the database's description, not as they were typed in the request.
  plan.column = column->name;
  plan.into = into->name;
  plan.key.clear();
  for (const ColumnFacts* c : key) plan.key.push_back(c->name);
  plan.rawSource = r.rawSource;
  plan.rawTarget = r.rawTarget;
  // Without a separate column to write, there is no target to read beside the source.
  plan.readTarget = r.readTarget && into != column;
  // These checks use the plan's names and key, so they come after it is filled. On failure the
  // plan stays filled but must not be used.
  return NoNullKeys(db, plan, key, why) && db.CheckKey(plan, why) &&
         FitsNewValues(db, plan, *into, newLength, why);
}

// "a,b" gives a and b, while "", "a," and ",b" fail on an empty name. Blanks are kept as part of a
// name, and after a failure names may hold the parts already split.
bool SplitKeyColumns(const std::string& given, std::vector<std::string>& names) {
  names.clear();
  std::size_t from = 0;
  for (;;) {
    const std::size_t comma = given.find(',', from);
    std::string name = given.substr(from, comma == std::string::npos ? comma : comma - from);
    if (name.empty()) return false;
    names.push_back(name);
    if (comma == std::string::npos) return true;
    from = comma + 1;
  }
}

std::string KeyName(const std::vector<std::string>& key) {
  std::string out;
  for (const std::string& k : key) out += (out.empty() ? "" : ", ") + k;
  return key.size() == 1 ? out : "(" + out + ")";
}

}  // namespace qxencode
