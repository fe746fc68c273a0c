/*
 * Runs a column conversion against SQLite through one connection. OpenSqlite opens the file and
 * registers a commit hook and the SQL function qx_value, both holding a pointer to the dialect
 * object. Prepare then compiles four statements from a plan, and must succeed before ReadRange and
 * Write, which reuse them. ReadRange pages through the table in key order. Write publishes its
 * rows in chunk_, runs one UPDATE that calls back into Value for each row of the key range, and
 * reads that range again for the caller to compare.
 */
#include "db/sqlite_dialect.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>

#include "db/commit_hook.h"

namespace qxencode {

namespace {

struct CloseDb {
  // The _v2 close tolerates statements that are still open: the connection is released once the
  // last of them is finalized, where plain sqlite3_close would refuse with SQLITE_BUSY.
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct Finalize {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using DbHandle = std::unique_ptr<sqlite3, CloseDb>;
using Statement = std::unique_ptr<sqlite3_stmt, Finalize>;

std::string Upper(std::string s) {
  // The cast to unsigned char is needed because std::toupper is undefined for negative values,
  // which a plain char can hold for bytes above 127.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The column affinity rules of SQLite's documentation ("Datatypes In SQLite").
enum class Affinity { Integer, Text, Blob, Real, Numeric };
// The order of the tests decides when a type matches several: "FLOATING POINT" contains INT and so
// is Integer, not Real. "VARCHAR(40)" gives Text, an empty declaration gives Blob, and
// "DECIMAL(10,2)" matches nothing and falls to Numeric.
Affinity AffinityOf(const std::string& declared) {
  const std::string t = Upper(declared);
  if (t.find("INT") != std::string::npos) return Affinity::Integer;
  if (t.find("CHAR") != std::string::npos || t.find("CLOB") != std::string::npos ||
      t.find("TEXT") != std::string::npos)
    return Affinity::Text;
  if (t.empty() || t.find("BLOB") != std::string::npos) return Affinity::Blob;
  if (t.find("REAL") != std::string::npos || t.find("FLOA") != std::string::npos ||
      t.find("DOUB") != std::string::npos)
    return Affinity::Real;
  return Affinity::Numeric;
}

// A NULL comes back as an empty string, so a caller that must tell the two apart checks the column
// type first, as Execute does. The length comes from SQLite, so text with a NUL byte inside is
// kept whole.
std::string Text(sqlite3_stmt* s, int column) {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, column));
  return p == nullptr ? std::string()
                      : std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(s, column)));
}

// A key value as read, with its storage class; a REAL with every digit.
// Written into c, whose memory is reused from row to row.
void ReadCell(sqlite3_value* v, KeyCell& c) {
  // Room for the longest number: an int64 takes at most 20 characters, and %.17g at most 24 (sign,
  // 17 digits, point, and an exponent such as e-308).
  char text[40];
  switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER: {
      c.kind = KeyCell::Kind::Integer;
      const auto r = std::to_chars(text, text + sizeof text, sqlite3_value_int64(v));
      c.bytes.assign(text, r.ptr);
      break;
    }
    case SQLITE_FLOAT: {
      // 17 significant digits are enough for a double to survive the trip to text and back, so
      // BindCell's strtod gives the same value and the row is found again by its key.
      const int n = std::snprintf(text, sizeof text, "%.17g", sqlite3_value_double(v));
      c.kind = KeyCell::Kind::Real;
      c.bytes.assign(text, static_cast<std::size_t>(n));
      break;
    }
    case SQLITE_BLOB: {
      c.kind = KeyCell::Kind::Blob;
      const auto* p = static_cast<const char*>(sqlite3_value_blob(v));
      // SQLite returns a null pointer for a zero-length BLOB. The count is then 0, and the literal
      // gives assign a valid pointer to go with it.
      c.bytes.assign(p == nullptr ? "" : p, static_cast<std::size_t>(sqlite3_value_bytes(v)));
      break;
    }
    default: {
      c.kind = KeyCell::Kind::Text;
      const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
      c.bytes.assign(p == nullptr ? "" : p, static_cast<std::size_t>(sqlite3_value_bytes(v)));
    }
  }
}

// Whether a value is the key value c, without a copy: qx_value asks it of
// every row written.
bool SameCell(sqlite3_value* v, const KeyCell& c) {
  const int type = sqlite3_value_type(v);
  if (type == SQLITE_INTEGER) {
    // The class is compared before the digits: the integer 7 and the text '7' have the same bytes
    // here but are different keys to SQLite.
    if (c.kind != KeyCell::Kind::Integer) return false;
    // 24 bytes hold any int64. The digits are made on the stack the same way ReadCell makes them,
    // so equal numbers give equal bytes.
    char text[24];
    const auto r = std::to_chars(text, text + sizeof text, sqlite3_value_int64(v));
    return c.bytes.compare(0, std::string::npos, text, static_cast<std::size_t>(r.ptr - text)) == 0;
  }
  if (type == SQLITE_TEXT || type == SQLITE_BLOB) {
    if (c.kind != (type == SQLITE_TEXT ? KeyCell::Kind::Text : KeyCell::Kind::Blob)) return false;
    const auto* p = type == SQLITE_TEXT ? reinterpret_cast<const char*>(sqlite3_value_text(v))
                                        : static_cast<const char*>(sqlite3_value_blob(v));
    const auto n = static_cast<std::size_t>(sqlite3_value_bytes(v));
    // The n == 0 test keeps a null pointer, which SQLite may return for an empty BLOB, away from
    // compare.
    return c.bytes.size() == n && (n == 0 || c.bytes.compare(0, n, p, n) == 0);
  }
  // A REAL is rendered by ReadCell, so both sides are compared as the same 17-digit text.
  KeyCell read;
  ReadCell(v, read);
  return read == c;
}

// The inverse of ReadCell: the value is bound with the storage class it was read with, since
// SQLite sorts and compares by class before value. Binding the integer 7 as text would place it
// after every number. Parameter indexes start at 1.
void BindCell(sqlite3_stmt* s, int index, const KeyCell& c) {
  switch (c.kind) {
    case KeyCell::Kind::Integer:
      sqlite3_bind_int64(s, index, std::strtoll(c.bytes.c_str(), nullptr, 10));
      break;
    case KeyCell::Kind::Real:
      sqlite3_bind_double(s, index, std::strtod(c.bytes.c_str(), nullptr));
      break;
    case KeyCell::Kind::Blob:
      // SQLITE_TRANSIENT makes SQLite copy the bytes, so the cell may change after the bind.
      // data() of a std::string is not null even when empty, so an empty key is bound as an empty
      // value and not as NULL.
      sqlite3_bind_blob(s, index, c.bytes.data(), static_cast<int>(c.bytes.size()),
                        SQLITE_TRANSIENT);
      break;
    case KeyCell::Kind::Text:
      sqlite3_bind_text(s, index, c.bytes.data(), static_cast<int>(c.bytes.size()),
                        SQLITE_TRANSIENT);
      break;
  }
}

// The value of a column as the row holds it: its bytes, and whether they are a BLOB.
void ReadValue(sqlite3_stmt* s, int column, bool& null, bool& blob, SecretBytes& out) {
  // The type is asked before the bytes: sqlite3_column_text may convert the value, after which the
  // type is no longer defined. A number arrives here as its text, with blob false.
  const int type = sqlite3_column_type(s, column);
  null = type == SQLITE_NULL;
  blob = type == SQLITE_BLOB;
  // The bytes first, then their count, as SQLite's documentation says.
  const char* p = blob ? static_cast<const char*>(sqlite3_column_blob(s, column))
                       : reinterpret_cast<const char*>(sqlite3_column_text(s, column));
  const auto n = static_cast<std::size_t>(sqlite3_column_bytes(s, column));
  // A NULL and an empty BLOB both give a null pointer and so an empty out; the null flag is what
  // tells them apart.
  out.assign(p, p == nullptr ? p : p + n);
}

// The hook and qx_value keep the raw address of this object, so it has to stay where it was
// created while the connection is open. Moving the unique_ptr that owns it is fine; moving the
// object itself would not be.
class SqliteDialect final : public Dialect {
 public:
  SqliteDialect(DbHandle db, int lockTimeoutMs)
      : db_(std::move(db)), lockTimeoutMs_(lockTimeoutMs) {}

  const char* Kind() const override { return "SQLite"; }

  // The name is matched without regard to case, and table receives the spelling stored in the
  // database. A missing name, a view or a virtual table gives found = false with a true return;
  // false means the query itself failed.
  bool ResolveTable(const std::string& given, std::string& schema, std::string& table, bool& found,
                    std::string& why) override {
    std::vector<TextRow> rows;
    if (!Execute("SELECT name, type FROM pragma_table_list WHERE name = ?1 COLLATE NOCASE AND "
                 "schema = 'main'",
                 {given}, &rows, why))
      return false;
    found = !rows.empty() && rows[0][1].value_or("") == "table";
    schema = "main";
    if (found) table = rows[0][0].value_or("");
    return true;
  }

  bool DescribeTable(const std::string&, const std::string& table, TableFacts& facts,
                     std::string& why) override {
    std::vector<TextRow> rows;
    if (!ReadColumns("main", table, "SELECT name, type, \"notnull\", pk FROM pragma_table_info(?1)",
                     {table}, facts, rows, why))
      return false;
    for (const TextRow& r : rows) {
      ColumnFacts c;
      c.name = r[0].value_or("");
      c.type = r[1].value_or("");
      c.notNull = r[2].value_or("0") != "0";
      // pk is the column's position in the primary key counted from 1, or 0 for a column outside
      // it, so a composite key keeps its order.
      c.primaryKey = std::atoi(r[3].value_or("0").c_str());
      // Text keeps text in TEXT affinity and in an undeclared type; bytes
      // stay bytes in BLOB affinity only.
      const Affinity a = AffinityOf(c.type);
      const bool declaredBlob = Upper(c.type).find("BLOB") != std::string::npos;
      // By example: VARCHAR(40) holds text only, BLOB holds bytes only, a column with no declared
      // type holds both, and INTEGER or DECIMAL holds neither, because those affinities could turn
      // text that looks like a number into a number.
      c.holdsBytes = a == Affinity::Blob;
      c.holdsText = a == Affinity::Text || (a == Affinity::Blob && !declaredBlob);
      facts.columns.push_back(c);
    }
    // Execute appends to its result, so the column rows must be cleared before the index rows are
    // read into the same vector.
    rows.clear();
    // Whole-table unique indexes on columns (no expressions), with their columns.
    if (!Execute("SELECT i.name, c.name FROM pragma_index_list(?1) AS i, "
                 "pragma_index_info(i.name) AS c WHERE i.\"unique\" = 1 AND i.partial = 0 "
                 "ORDER BY i.seq, c.seqno",
                 {table}, &rows, why))
      return false;
    // The primary key's positions come from pragma_table_info.
    AddUniqueKeys(rows, std::string(), facts);
    return true;
  }

  // SQLite orders values by storage class first: keys of several classes
  // are not in one order, and were once bound as the wrong one.
  bool CheckKey(const TablePlan& plan, std::string& why) override {
    // An INTEGER PRIMARY KEY is the rowid, which holds integers only.
    std::vector<TextRow> alias;
    // With more than one key column the && skips the query; alias stays empty and each column is
    // scanned below.
    if (plan.key.size() == 1 &&
        !Execute("SELECT 1 FROM pragma_table_info(?1) AS c, pragma_table_list AS l WHERE "
                 "l.name = ?1 AND l.schema = 'main' AND l.wr = 0 AND c.pk = 1 AND "
                 "upper(c.type) = 'INTEGER' AND c.name = ?2",
                 {plan.table, plan.key[0]}, &alias, why))
      return false;
    // A rowid alias needs no scan of the table, since its storage class is already certain.
    if (!alias.empty()) return true;
    for (const std::string& k : plan.key) {
      std::vector<TextRow> rows;
      // This reads the whole table once per key column. An empty table or one class passes. A
      // column holding 7 and 'a' is refused as "integer, text", and so is a mix of 1 and 1.5, as
      // the test is on the class and not on how the values sort.
      if (!Execute("SELECT DISTINCT typeof(" + Quote(k) + ") FROM " + Quote(plan.table) +
                       " WHERE " + Quote(k) + " IS NOT NULL",
                   {}, &rows, why))
        return false;
      if (rows.size() > 1) {
        std::string classes;
        for (const TextRow& r : rows) classes += (classes.empty() ? "" : ", ") + r[0].value_or("");
        why = "the key column " + Quote(k) + " holds values of several storage classes (" +
              classes + "): name a key column whose values are all of one kind with --key-column";
        return false;
      }
    }
    return true;
  }

  bool SameName(const std::string& a, const std::string& b) const override {
    return sqlite3_stricmp(a.c_str(), b.c_str()) == 0;
  }
  const char* TextType() const override { return "TEXT"; }
  const char* BytesType() const override { return "BLOB"; }
  std::string Quote(const std::string& name) const override { return QuoteSqliteIdentifier(name); }
  // Numbered parameters such as ?2 let a statement place its values by number, whatever order they
  // appear in; Prepare puts the limit at ?1 though it stands last in the SQL.
  std::string Param(int i) const override { return "?" + std::to_string(i); }
  // length() of a text counts characters and stops at the first NUL; the cast makes it count
  // bytes. In a UTF-8 database "é" has length 1 but byte length 2.
  std::string ByteLength(const std::string& c) const override {
    return "length(CAST(" + c + " AS BLOB))";
  }
  // BEGIN IMMEDIATE already holds the only write lock.
  const char* LockClause() const override { return ""; }

  bool Begin(bool write, std::string& why) override {
    // IMMEDIATE takes the write lock at once, so no other writer changes a
    // row between its reading and its writing.
    return Run(write ? "BEGIN IMMEDIATE" : "BEGIN", why);
  }

  bool Commit(std::string& why) override {
    // SQLite calls the commit hook for implicit commits too, such as a lone CREATE TRIGGER. The
    // flag limits CommitSent to the COMMIT issued here, and is lowered again whether or not it
    // succeeds.
    hookArmed_ = true;
    const bool ok = Run("COMMIT", why);
    hookArmed_ = false;
    return ok;
  }

  void Rollback() override {
    // Autocommit is 0 only inside a transaction. SQLite can roll back by itself after some errors,
    // such as a full disk, and a ROLLBACK would then fail; this makes the call harmless when
    // nothing is open.
    if (sqlite3_get_autocommit(db_.get()) == 0) {
      std::string ignored;
      Run("ROLLBACK", ignored);
    }
  }

  // BEGIN IMMEDIATE has taken the database's write lock already.
  bool LockRecords(const std::string&, std::string&) override { return true; }

  bool Prepare(const TablePlan& plan, std::string& why) override {
    // A copy is kept because ReadRange, Write and Value need the key count and the target settings
    // long after this call.
    plan_ = plan;
    const std::string table = Quote(plan.table);
    std::string keys, lo, hi, after;
    const int n = static_cast<int>(plan.key.size());
    // Two numberings come out of this loop. For a key of two columns, the paging read uses ?1 for
    // the limit and ?2, ?3 for the last key seen; the range statements use ?1, ?2 for the low key
    // and ?3, ?4 for the high one. ReadRange and Write bind by these positions.
    for (int i = 0; i < n; ++i) {
      const std::string sep = i == 0 ? "" : ", ";
      keys += sep + Quote(plan.key[static_cast<std::size_t>(i)]);
      after += sep + Param(i + 2);
      lo += sep + Param(i + 1);
      hi += sep + Param(n + i + 1);
    }
    const std::string rowKeys = "(" + keys + ")";
    const std::string column = Quote(plan.column), written = Quote(plan.into);
    const std::string select = "SELECT " + keys + ", " + column +
                               (plan.readTarget ? ", " + written : "") + " FROM " + table;
    const std::string order = " ORDER BY " + keys;
    // Row values compare column by column from the left, so (1, 9) comes before (2, 0), the same
    // order as ORDER BY over the key columns. Both ends are included.
    const std::string range =
        " WHERE " + rowKeys + " >= (" + lo + ") AND " + rowKeys + " <= (" + hi + ")";
    // One statement per run of rows over its key range: qx_value gives each
    // row its new value, or its current one; as fast as the database's own
    // UPDATE ... SET c = f(c).
    readFirst_.reset();
    readAfter_.reset();
    write_.reset();
    readBack_.reset();
    return PrepareOne(select + order + " LIMIT ?1", readFirst_, why) &&
           PrepareOne(select + " WHERE " + rowKeys + " > (" + after + ")" + order + " LIMIT ?1",
                      readAfter_, why) &&
           PrepareOne("UPDATE " + table + " SET " + written + " = qx_value(" + keys + ", " +
                          written + ")" + range,
                      write_, why) &&
           PrepareOne("SELECT " + keys + ", " + written + " FROM " + table + range + order,
                      readBack_, why);
  }

  // Reads up to limit rows that follow the key in after, or the first ones when it is null. rows
  // grows but does not shrink, to keep its memory; entries from count onward are left from earlier
  // calls and must be ignored. every must not be 0, as it is a divisor.
  bool ReadRange(const RowKey* after, std::size_t limit, std::vector<Row>& rows, std::size_t& count,
                 std::string& why, std::size_t every,
                 const std::function<void(std::size_t)>& onRows) override {
    sqlite3_stmt* s = after == nullptr ? readFirst_.get() : readAfter_.get();
    // A statement has to be reset before it can be bound again.
    sqlite3_reset(s);
    sqlite3_bind_int64(s, 1, static_cast<sqlite3_int64>(limit));
    for (std::size_t i = 0; after != nullptr && i < after->size(); ++i) {
      BindCell(s, static_cast<int>(i) + 2, (*after)[i]);
    }
    const int keys = static_cast<int>(plan_.key.size());
    count = 0;
    int rc = 0;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
      if (rows.size() <= count) rows.emplace_back();
      Row& row = rows[count++];
      row.key.resize(plan_.key.size());
      for (int k = 0; k < keys; ++k) {
        ReadCell(sqlite3_column_value(s, k), row.key[static_cast<std::size_t>(k)]);
      }
      // Row objects are reused, so the decision and new value of an earlier row must be wiped, or
      // Write could store them in this one.
      row.write = false;
      row.newValue.clear();
      ReadValue(s, keys, row.null, row.blob, row.value);
      if (plan_.readTarget) {
        bool blob = false;
        ReadValue(s, keys + 1, row.targetNull, blob, row.target);
      }
      // Called at whole multiples of every: 250 rows with every = 100 report at 100 and 200, and
      // the last 50 are seen only through count.
      if (count % every == 0) onRows(count);
    }
    const bool ok = rc == SQLITE_DONE;
    if (!ok) why = Error("reading the table");
    // Ends the read even after an error or a full page, so that no cursor stays open on the table.
    sqlite3_reset(s);
    return ok;
  }

  // Works on rows[begin, end), which must be in key order, since the first and last keys become
  // the bounds of the range. back receives every row found in that range, including those with
  // write false and any that were not in the chunk. complete is true in each case here.
  bool Write(const std::vector<Row>& rows, std::size_t begin, std::size_t end,
             std::vector<WrittenRow>& back, bool& complete, std::string& why) override {
    complete = true;
    std::size_t expected = 0;
    for (std::size_t i = begin; i < end; ++i) expected += rows[i].write ? 1u : 0u;
    // Also covers begin == end, for which rows[end - 1] below would not be a valid row.
    if (expected == 0) {
      back.clear();
      return true;
    }
    const int keys = static_cast<int>(plan_.key.size());
    auto bindRange = [&](sqlite3_stmt* s) {
      sqlite3_reset(s);
      for (int k = 0; k < keys; ++k) {
        BindCell(s, k + 1, rows[begin].key[static_cast<std::size_t>(k)]);
        BindCell(s, keys + k + 1, rows[end - 1].key[static_cast<std::size_t>(k)]);
      }
    };
    // Value finds its rows through chunk_, so it is set before the step and emptied after it. The
    // pointer is borrowed from the caller, and outside this window qx_value returns the current
    // value unchanged.
    chunk_ = {&rows, begin, end, begin};
    bindRange(write_.get());
    // One step runs the whole UPDATE, as it returns no rows. The reset that follows reports a
    // failed step's error again, so Error can still read it.
    const int rc = sqlite3_step(write_.get());
    sqlite3_reset(write_.get());
    chunk_ = {};
    if (rc != SQLITE_DONE) {
      why = Error("writing the new values");
      return false;
    }
    // The range read again in this transaction: what a trigger did shows.
    sqlite3_stmt* s = readBack_.get();
    bindRange(s);
    int step = 0;
    std::size_t n = 0;
    // The rows' memory is reused from write to write.
    while ((step = sqlite3_step(s)) == SQLITE_ROW) {
      if (n == back.size()) back.emplace_back();
      WrittenRow& w = back[n++];
      w.key.resize(static_cast<std::size_t>(keys));
      for (int k = 0; k < keys; ++k) {
        ReadCell(sqlite3_column_value(s, k), w.key[static_cast<std::size_t>(k)]);
      }
      ReadValue(s, keys, w.null, w.blob, w.value);
    }
    // Drops entries left over from a longer earlier write, so back.size() is the number of rows
    // read.
    back.resize(n);
    sqlite3_reset(s);
    if (step != SQLITE_DONE) {
      why = Error("reading back the new values");
      return false;
    }
    return true;
  }

  // qx_value(key..., current): the new value of the row of the chunk with
  // this key, or the current value for any other row.
  static void Value(sqlite3_context* context, int argc, sqlite3_value** args) {
    auto* self = static_cast<SqliteDialect*>(sqlite3_user_data(context));
    Chunk& c = self->chunk_;
    const std::size_t keys = static_cast<std::size_t>(argc) - 1;
    // The 0 is a filler: with no chunk the next test returns before i is used.
    const std::size_t i = c.rows == nullptr ? 0 : self->Find(args, keys);
    // Find's "not in the chunk" is tested before i is used as an index. The current value is the
    // last argument, after the keys.
    if (c.rows == nullptr || i == c.end || !(*c.rows)[i].write) {
      sqlite3_result_value(context, args[keys]);
      return;
    }
    const SecretBytes& v = (*c.rows)[i].newValue;
    const auto n = static_cast<int>(v.size());
    // A null pointer would make SQLite store NULL; the literal keeps an empty new value empty but
    // not NULL.
    const char* p = v.empty() ? "" : v.data();
    if (self->plan_.rawTarget) {
      // SQLITE_STATIC spares a copy of the value: the bytes belong to the caller's rows, which
      // Write keeps in place until the UPDATE has finished.
      sqlite3_result_blob(context, p, n, SQLITE_STATIC);
    } else {
      sqlite3_result_text(context, p, n, SQLITE_STATIC);
    }
  }

  // Runs one statement with its values bound from ?1 on, an absent value as NULL. Rows are
  // appended to result as text, with NULL kept as nullopt; with a null result they are stepped
  // through and dropped, so the statement still runs to its end.
  bool Execute(const std::string& sql, const Params& params, std::vector<TextRow>* result,
               std::string& why) override {
    Statement s;
    if (!PrepareOne(sql, s, why)) return false;
    for (std::size_t i = 0; i < params.size(); ++i) {
      const int index = static_cast<int>(i) + 1;
      if (params[i]) {
        sqlite3_bind_text(s.get(), index, params[i]->data(), static_cast<int>(params[i]->size()),
                          SQLITE_TRANSIENT);
      } else {
        sqlite3_bind_null(s.get(), index);
      }
    }
    int rc = 0;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
      if (result == nullptr) continue;
      TextRow row;
      for (int c = 0; c < sqlite3_column_count(s.get()); ++c) {
        if (sqlite3_column_type(s.get(), c) == SQLITE_NULL) {
          row.emplace_back(std::nullopt);
        } else {
          row.emplace_back(Text(s.get(), c));
        }
      }
      result->push_back(std::move(row));
    }
    if (rc != SQLITE_DONE) {
      why = Error("the database");
      return false;
    }
    return true;
  }

  // Any object listed under the name counts, a view included, unlike ResolveTable, which accepts
  // ordinary tables only.
  bool TableExists(const std::string&, const std::string& name, bool& exists,
                   std::string& why) override {
    std::vector<TextRow> rows;
    if (!Execute(
            "SELECT 1 FROM pragma_table_list WHERE name = ?1 COLLATE NOCASE AND schema = 'main'",
            {name}, &rows, why))
      return false;
    exists = !rows.empty();
    return true;
  }

  bool SchemasWith(const std::string& name, std::vector<std::string>& schemas,
                   std::string& why) override {
    bool exists = false;
    if (!TableExists("main", name, exists, why)) return false;
    if (exists) schemas.push_back("main");
    return true;
  }

  // A writer that waits polls the lock with sleeps of up to 100 ms.
  int FairPauseMs(double held) const override {
    // An eighth of the time the lock was held, from seconds to milliseconds, capped at 100: 0.4 s
    // held gives 50 ms, and 0.8 s or more gives 100 ms.
    return static_cast<int>(std::min(100.0, held * 1000 / 8));
  }

  bool CheckStateTable(const std::string&, const std::string& name, std::string& why) override {
    std::vector<TextRow> rows;
    // For a trigger tbl_name is the table it fires on, and for a view it is the view's own name,
    // so one query finds both. A name that does not exist passes.
    if (!Execute("SELECT type FROM sqlite_schema WHERE tbl_name = ?1 COLLATE NOCASE AND "
                 "type IN ('view', 'trigger')",
                 {name}, &rows, why))
      return false;
    if (!rows.empty()) {
      why = "the state table " + Quote(name) +
            " is a view or has triggers: it cannot be "
            "trusted with the record; move it aside";
      return false;
    }
    return true;
  }

  // SQLite's triggers take one event each: the second is named _insert.
  bool CreateOnlineTrigger(const TablePlan& plan, const std::string& name,
                           std::string& why) override {
    const std::string t = Quote(plan.table), c = Quote(plan.column), w = Quote(plan.into);
    std::vector<TextRow> rows;
    if (!Execute("SELECT wr FROM pragma_table_list WHERE name = ?1 AND schema = 'main'",
                 {plan.table}, &rows, why))
      return false;
    std::string match;
    // A WITHOUT ROWID table has no rowid to match on, so the row is found by its key columns
    // there: for key (a, b), "a" = NEW."a" AND "b" = NEW."b".
    if (!rows.empty() && rows[0][0].value_or("0") != "0") {
      for (const std::string& k : plan.key) {
        match += (match.empty() ? "" : " AND ") + Quote(k) + " = NEW." + Quote(k);
      }
    } else {
      match = "rowid = NEW.rowid";
    }
    // Both triggers share this body: it empties the target column of the row just changed, so a
    // value made from the old source does not outlive it.
    const std::string clear =
        " BEGIN UPDATE " + t + " SET " + w + " = NULL WHERE " + match + "; END";
    return Run(("DROP TRIGGER IF EXISTS " + Quote(name)).c_str(), why) &&
           Run(("DROP TRIGGER IF EXISTS " + Quote(name + "_insert")).c_str(), why) &&
           Run(("CREATE TRIGGER " + Quote(name) + " AFTER UPDATE OF " + c + " ON " + t +
                " FOR EACH ROW WHEN NEW." + c + " IS NOT OLD." + c + clear)
                   .c_str(),
               why) &&
           Run(("CREATE TRIGGER " + Quote(name + "_insert") + " AFTER INSERT ON " + t +
                " FOR EACH ROW WHEN NEW." + c + " IS NOT NULL" + clear)
                   .c_str(),
               why);
  }

  bool DropOnlineTrigger(const TablePlan&, const std::string& name, bool& existed,
                         std::string& why) override {
    std::vector<TextRow> rows;
    if (!Execute("SELECT 1 FROM sqlite_schema WHERE type = 'trigger' AND name IN (?1, ?2)",
                 {name, name + "_insert"}, &rows, why))
      return false;
    // True when either of the two triggers was there, and settled before the drops, which succeed
    // for missing triggers as well.
    existed = !rows.empty();
    return Run(("DROP TRIGGER IF EXISTS " + Quote(name)).c_str(), why) &&
           Run(("DROP TRIGGER IF EXISTS " + Quote(name + "_insert")).c_str(), why);
  }

  // SQLite calls this just before a commit takes effect. Returning 0 lets it go on; any other
  // value would turn the commit into a rollback.
  static int OnCommit(void* self) {
    if (static_cast<SqliteDialect*>(self)->hookArmed_) CommitSent();
    return 0;
  }

 private:
  // On failure s keeps what it held. On success its former statement is finalized and replaced.
  bool PrepareOne(const std::string& sql, Statement& s, std::string& why) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db_.get(), sql.c_str(), static_cast<int>(sql.size()), &raw, nullptr) !=
        SQLITE_OK) {
      why = Error("preparing a statement");
      return false;
    }
    s.reset(raw);
    return true;
  }

  // For SQL with no values to bind; the statement's own text goes into the error message.
  bool Run(const char* sql, std::string& why) {
    if (sqlite3_exec(db_.get(), sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
      why = Error(sql);
      return false;
    }
    return true;
  }

  // SQLite's own message; a lock held past the busy timeout is said plainly.
  std::string Error(const std::string& what) const {
    // The code is that of the latest call on the connection, so Error has to run before any other
    // call replaces it.
    const int code = sqlite3_errcode(db_.get());
    if (code == SQLITE_BUSY || code == SQLITE_LOCKED) {
      char waited[32];
      // %g drops trailing zeros: 5000 ms is shown as 5 and 2500 ms as 2.5.
      std::snprintf(waited, sizeof waited, "%g", lockTimeoutMs_ / 1000.0);
      return std::string("SQLite: the database is locked by another connection (waited ") + waited +
             " s, --lock-timeout) while " + what;
    }
    return std::string("SQLite: ") + sqlite3_errmsg(db_.get()) + " (" + what + ")";
  }

  struct Chunk {
    const std::vector<Row>* rows = nullptr;
    std::size_t begin = 0, end = 0, next = 0;  // next: where the key is looked for first
  };

  bool SameKey(sqlite3_value** args, std::size_t keys, const Row& row) const {
    for (std::size_t k = 0; k < keys; ++k) {
      if (!SameCell(args[k], row.key[k])) return false;
    }
    return true;
  }

  // The rows come in key order, as they were read: the next one is tried
  // first, then the whole chunk. end when the key is not in the chunk.
  std::size_t Find(sqlite3_value** args, std::size_t keys) {
    Chunk& c = chunk_;
    // When the UPDATE visits rows in the order they were read, each lookup costs one comparison. A
    // row outside the chunk costs a scan of all of it and leaves next where it was.
    if (c.next < c.end && SameKey(args, keys, (*c.rows)[c.next])) return c.next++;
    for (std::size_t i = c.begin; i < c.end; ++i) {
      if (SameKey(args, keys, (*c.rows)[i])) {
        // The search resumes after the row found, so one row out of step does not make the
        // following ones slow.
        c.next = i + 1;
        return i;
      }
    }
    return c.end;
  }

  // Declared before the statements and so destroyed after them: they are finalized first, then the
  // connection closes.
  DbHandle db_;
  int lockTimeoutMs_;
  Chunk chunk_;
  TablePlan plan_;
  Statement readFirst_, readAfter_, write_, readBack_;
  bool hookArmed_ = false;
};

}  // namespace

std::string QuoteSqliteIdentifier(const std::string& name) { return QuoteIdentifier(name, '"'); }

bool SqliteClaims(const std::string& url) { return url.rfind("sqlite:", 0) == 0; }

OpenStatus OpenSqlite(const std::string& url, const OpenOptions& options,
                      std::unique_ptr<Dialect>& db, std::string& why) {
  // 7 is the length of "sqlite:", so "sqlite:data.db" gives "data.db". The url must already have
  // passed SqliteClaims; substr throws on a shorter one.
  const std::string path = url.substr(7);
  if (path.empty()) {
    why = "--db sqlite:PATH names the database file";
    return OpenStatus::Usage;
  }
  sqlite3* raw = nullptr;
  // The file must exist: a typo must not create an empty database.
  // One thread uses the connection: no mutex around every call.
  const int rc =
      sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  // Owned before rc is looked at, because SQLite usually hands back a connection even when opening
  // fails, and it must be closed. raw is null only when there was no memory for one, hence the
  // choice of message below.
  DbHandle handle(raw);
  if (rc != SQLITE_OK) {
    why = std::string("--db: cannot open the SQLite database: ") +
          (raw != nullptr ? sqlite3_errmsg(raw) : sqlite3_errstr(rc));
    return OpenStatus::Failed;
  }
  sqlite3_busy_timeout(raw, options.lockTimeoutMs);
  auto out = std::make_unique<SqliteDialect>(std::move(handle), options.lockTimeoutMs);
  // The hook and the function are registered once the dialect exists, since they are given its
  // address, and before Prepare, whose UPDATE does not compile without qx_value.
  sqlite3_commit_hook(raw, &SqliteDialect::OnCommit, out.get());
  // Direct only: no view or trigger of the database can call it.
  if (sqlite3_create_function_v2(raw, "qx_value", -1, SQLITE_UTF8 | SQLITE_DIRECTONLY, out.get(),
                                 &SqliteDialect::Value, nullptr, nullptr, nullptr) != SQLITE_OK) {
    why = std::string("SQLite: ") + sqlite3_errmsg(raw);
    return OpenStatus::Failed;
  }
  // Handed over only when everything has succeeded; on the failures above db is untouched and the
  // connection closes with its owner.
  db = std::move(out);
  return OpenStatus::Ok;
}

}  // namespace qxencode
