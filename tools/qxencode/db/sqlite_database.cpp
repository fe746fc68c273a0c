/*
 * Reads a table in key order and writes converted values back through one SQLite connection.
 * Inspect comes first: it checks the table and columns, picks the key and builds the SQL that the
 * batch calls prepare on first use and then keep. A write runs one UPDATE over the key range of a
 * chunk, and SQLite calls back into this object for each row to fetch its value from the caller's
 * rows. That callback and the commit hook hold a plain pointer to the object, which owns the
 * connection they are registered on.
 */
#include "db/sqlite_database.h"

#include <sqlite3.h>

#include <cctype>
#include <cstdlib>

namespace qxencode {

namespace {

// A locked database is waited for this long before the run gives up.
constexpr int kBusyTimeoutMs = 5000;

// sqlite3_close_v2 accepts a connection that still has unfinalized statements and puts off the
// real close until they are gone.
struct CloseDb {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct Finalize {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using DbHandle = std::unique_ptr<sqlite3, CloseDb>;
using Statement = std::unique_ptr<sqlite3_stmt, Finalize>;

std::string Upper(std::string s) {
  // toupper is undefined for negative values, which a plain char above 127 can be, hence the cast
  // to unsigned char first.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The column affinity rules of SQLite's documentation ("Datatypes In SQLite").
enum class Affinity { Integer, Text, Blob, Real, Numeric };
// The order of the tests decides names that match more than one: "FLOATING POINT" contains INT and
// is Integer, not Real. "VARCHAR(20)" is Text, an empty type is Blob, and "DECIMAL(10,2)" matches
// nothing and ends as Numeric.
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

struct ColumnFacts {
  std::string name, type;
  bool notNull = false;
  // The column's place in the primary key counted from 1, or 0 when it is not part of it.
  int pk = 0;
};

class SqliteDatabase final : public Database {
 public:
  explicit SqliteDatabase(DbHandle db) : db_(std::move(db)) {}

  const char* Kind() const override { return "SQLite"; }

  // Sets the key, its kind and the SQL texts that ReadBatch and WriteBatch rely on, so it has to
  // succeed before either is called. On failure why names the table or column at fault.
  bool Inspect(const TableRequest& r, TableInfo& info, std::string& why) override {
    std::vector<ColumnFacts> columns;
    bool withoutRowid = false;
    bool found = false;
    std::string table;  // as declared: SQLite matches names in any case
    {
      Statement s;
      if (!Prepare("SELECT name, type, wr FROM pragma_table_list WHERE name = ?1 COLLATE NOCASE "
                   "AND schema = 'main'",
                   s, why))
        return false;
      Bind(s.get(), 1, r.table);
      if (sqlite3_step(s.get()) == SQLITE_ROW) {
        table = Text(s.get(), 0);
        // Views and virtual tables are listed with another type, so they are refused below as if
        // there were no such table.
        found = Text(s.get(), 1) == "table";
        withoutRowid = sqlite3_column_int(s.get(), 2) != 0;
      }
    }
    if (!found) {
      why = "no table " + QuoteSqliteIdentifier(r.table) + " in the database";
      return false;
    }
    {
      Statement s;
      // notnull is a keyword in SQLite and has to be quoted to be read as a column name.
      if (!Prepare("SELECT name, type, \"notnull\", pk FROM pragma_table_info(?1)", s, why))
        return false;
      Bind(s.get(), 1, table);
      while (sqlite3_step(s.get()) == SQLITE_ROW) {
        columns.push_back({Text(s.get(), 0), Text(s.get(), 1), sqlite3_column_int(s.get(), 2) != 0,
                           sqlite3_column_int(s.get(), 3)});
      }
    }
    auto find = [&](const std::string& name) -> const ColumnFacts* {
      for (const ColumnFacts& c : columns) {
        if (sqlite3_stricmp(c.name.c_str(), name.c_str()) == 0) return &c;
      }
      return nullptr;
    };
    const std::string& into = r.into.empty() ? r.column : r.into;
    for (const std::string* name : {&r.column, &into}) {
      if (find(*name) == nullptr) {
        why = "table " + QuoteSqliteIdentifier(r.table) + " has no column " +
              QuoteSqliteIdentifier(*name);
        return false;
      }
    }
    // In place, both tests fall on the same column, which must then suit the old and the new form.
    // Going from raw to text in place passes for a column with no declared type, but not for one
    // declared BLOB.
    if (!CanHold(*find(r.column), r.rawSource, why) || !CanHold(*find(into), r.rawTarget, why))
      return false;

    // The key: --key-column, else a one-column primary key, else the rowid.
    keyIsInteger_ = false;
    if (!r.keyColumn.empty()) {
      const ColumnFacts* k = find(r.keyColumn);
      if (k == nullptr) {
        why = "table " + QuoteSqliteIdentifier(r.table) + " has no column " +
              QuoteSqliteIdentifier(r.keyColumn);
        return false;
      }
      bool unique = false;
      if (!IsUnique(table, k->name, unique, why)) return false;
      // An INTEGER PRIMARY KEY is the rowid itself and has no index to be listed, so a sole
      // primary key column is accepted without one.
      if (!unique && !(k->pk == 1 && PrimaryKeyColumns(columns) == 1)) {
        why = "--key-column " + QuoteSqliteIdentifier(k->name) +
              " has no unique index of its own: name a unique, not-null column";
        return false;
      }
      key_ = k->name;
      keyIsInteger_ = AffinityOf(k->type) == Affinity::Integer;
    } else if (PrimaryKeyColumns(columns) == 1) {
      for (const ColumnFacts& c : columns) {
        if (c.pk == 1) {
          key_ = c.name;
          keyIsInteger_ = AffinityOf(c.type) == Affinity::Integer;
        }
      }
    } else if (!withoutRowid) {
      key_.clear();
      // A declared column named like an alias takes that name over, so the first alias no column
      // uses is the one that still reaches the rowid.
      for (const char* alias : {"rowid", "_rowid_", "oid"}) {
        if (find(alias) == nullptr) {
          key_ = alias;
          break;
        }
      }
      if (key_.empty()) {
        why = "table " + QuoteSqliteIdentifier(r.table) +
              " hides its rowid behind columns of that name: name a unique, not-null column "
              "with --key-column";
        return false;
      }
      keyIsInteger_ = true;
      rowid_ = true;
    } else {
      why = "table " + QuoteSqliteIdentifier(r.table) +
            " has no one-column primary key and no rowid: name a unique, not-null column with "
            "--key-column";
      return false;
    }
    // Reading goes on after the last key seen and writing selects by key range, so a write that
    // changed keys could make rows be skipped or met twice.
    for (const std::string* name : {&r.column, &into}) {
      if (sqlite3_stricmp(name->c_str(), key_.c_str()) == 0) {
        why = "column " + QuoteSqliteIdentifier(*name) +
              " is the key the rows are found by; it is never converted or written";
        return false;
      }
    }
    rawTarget_ = r.rawTarget;
    table_ = QuoteSqliteIdentifier(table);
    // A rowid alias is one of three fixed words and goes in bare; a declared name may hold any
    // character and is quoted.
    const std::string key = rowid_ ? key_ : QuoteSqliteIdentifier(key_);
    const std::string column = QuoteSqliteIdentifier(r.column);
    const std::string select = "SELECT " + key + ", " + column + " FROM " + table_;
    // The limit is ?1 in both statements, so ReadBatch binds it the same way and adds ?2 only when
    // it continues after a key.
    readFirst_ = select + " ORDER BY " + key + " LIMIT ?1";
    readAfter_ = select + " WHERE " + key + " > ?2 ORDER BY " + key + " LIMIT ?1";
    // One statement per chunk over its key range: qx_value gives each row
    // its new value, or its current one; as fast as the database's own
    // UPDATE ... SET c = f(c).
    const std::string written = QuoteSqliteIdentifier(into);
    // The second argument is the written column, not the one read: a row that gets no new value is
    // then set to what that column already holds.
    write_ = "UPDATE " + table_ + " SET " + written + " = qx_value(" + key + ", " + written +
             ") WHERE " + key + " >= ?1 AND " + key + " <= ?2";
    // A rowid cannot be NULL, so only a declared key needs this count. The count comes back as
    // text, hence the comparison with "0".
    if (!rowid_) {
      // Rows with a NULL key would never come after any key.
      std::vector<TextRow> nulls;
      if (!Execute("SELECT count(*) FROM " + table_ + " WHERE " + key + " IS NULL", {}, &nulls,
                   why))
        return false;
      if (!nulls.empty() && nulls[0][0] && *nulls[0][0] != "0") {
        why = "the key column " + QuoteSqliteIdentifier(key_) + " holds NULL in " + *nulls[0][0] +
              " rows: name a unique, not-null column with --key-column";
        return false;
      }
    }
    info.table = table;
    info.column = find(r.column)->name;
    info.into = find(into)->name;
    info.key = key_;
    return true;
  }

  bool Begin(bool write, std::string& why) override {
    // IMMEDIATE takes the write lock at once, so no other writer changes a
    // row between its reading and its writing.
    return Run(write ? "BEGIN IMMEDIATE" : "BEGIN", why);
  }

  bool Commit(std::string& why) override {
    // SQLite runs the commit hook for commits of single statements outside a transaction as well;
    // the flag limits the notice to this COMMIT.
    hookArmed_ = true;
    const bool ok = Run("COMMIT", why);
    hookArmed_ = false;
    return ok;
  }

  void Rollback() override {
    // Autocommit is off only inside a transaction. SQLite ends the transaction itself after some
    // errors, and a ROLLBACK would then fail for want of one.
    if (sqlite3_get_autocommit(db_.get()) == 0) {
      std::string ignored;
      Run("ROLLBACK", ignored);
    }
  }

  bool ReadBatch(const std::string* after, std::size_t limit, std::vector<Row>& rows,
                 std::size_t& count, std::string& why, std::size_t every,
                 const std::function<void(std::size_t)>& onRows) override {
    Statement& s = after == nullptr ? readFirstStmt_ : readAfterStmt_;
    if (s == nullptr && !Prepare(after == nullptr ? readFirst_ : readAfter_, s, why)) return false;
    // A statement that has been stepped refuses new bindings until it is reset.
    sqlite3_reset(s.get());
    sqlite3_bind_int64(s.get(), 1, static_cast<sqlite3_int64>(limit));
    if (after != nullptr) BindKey(s.get(), 2, *after);
    count = 0;
    int rc = 0;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
      // Row objects are reused from batch to batch to keep their buffers. After a shorter batch,
      // old rows remain past count, so the caller must go by count and not by rows.size().
      if (rows.size() <= count) rows.emplace_back();
      Row& row = rows[count++];
      row.key = Text(s.get(), 0);
      row.write = false;
      row.newValue.clear();
      const int type = sqlite3_column_type(s.get(), 1);
      row.null = type == SQLITE_NULL;
      // The bytes first, then their count, as SQLite's documentation says.
      const char* p = type == SQLITE_BLOB
                          ? static_cast<const char*>(sqlite3_column_blob(s.get(), 1))
                          : reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 1));
      const auto n = static_cast<std::size_t>(sqlite3_column_bytes(s.get(), 1));
      // NULL and a zero-length BLOB both give a null pointer and an empty value here; row.null
      // tells them apart.
      row.value.assign(p, p == nullptr ? p : p + n);
      // every must not be zero, as it divides. Rows after the last multiple are not announced:
      // with every at 100, a batch of 250 calls onRows at 100 and 200.
      if (count % every == 0) onRows(count);
    }
    const bool ok = rc == SQLITE_DONE;
    // The message is taken before the reset, while the connection still holds the error of the
    // failed step.
    if (!ok) why = Error("reading the table");
    sqlite3_reset(s.get());
    return ok;
  }

  bool WriteBatch(const std::vector<Row>& rows, std::size_t begin, std::size_t end,
                  std::string& why) override {
    std::size_t expected = 0;
    for (std::size_t i = begin; i < end; ++i) expected += rows[i].write ? 1u : 0u;
    // Besides saving a statement, this returns early for an empty range, for which rows[end - 1]
    // below would be out of bounds.
    if (expected == 0) return true;
    if (writeStmt_ == nullptr && !Prepare(write_, writeStmt_, why)) return false;
    sqlite3_stmt* s = writeStmt_.get();
    // Has to be in place before the step, because Value looks the rows up here while the UPDATE
    // runs. It points into the caller's vector, so it is cleared again as soon as the statement is
    // reset.
    chunk_ = {&rows, begin, end, begin, 0};
    sqlite3_reset(s);
    // The first and last keys bound the UPDATE, which relies on the rows being in key order, as
    // ReadBatch delivers them.
    BindKey(s, 1, rows[begin].key);
    BindKey(s, 2, rows[end - 1].key);
    const int rc = sqlite3_step(s);
    // Every row of the range is written (most with the value it holds): one
    // a trigger skipped is not among the changes.
    const auto changed = static_cast<std::uint64_t>(sqlite3_changes64(db_.get()));
    sqlite3_reset(s);
    const std::size_t hits = chunk_.hits;
    chunk_ = {};
    if (rc != SQLITE_DONE) {
      why = Error("writing the rows from " + key_ + " " + rows[begin].key);
      return false;
    }
    const std::uint64_t inRange = end - begin;
    if (hits != expected || changed != inRange) {
      // With 3 rows to write and 2 hits, 1 is missed. With all hits made but 9 of 10 rows changed,
      // 1 is missed as well. With 12 changed in a range of 10, missed is 0 and the second message
      // applies.
      const std::uint64_t missed =
          hits != expected ? expected - hits : (changed < inRange ? inRange - changed : 0);
      why = "SQLite: " + std::to_string(missed) + " of the rows from " + key_ + " " +
            rows[begin].key + " were not found again while writing";
      if (missed == 0) {
        why = "SQLite: the write of the rows from " + key_ + " " + rows[begin].key +
              " changed more rows than were read";
      }
      return false;
    }
    return true;
  }

  // qx_value(key, current): the new value of the row of the chunk with this
  // key, or the current value for any other row.
  static void Value(sqlite3_context* context, int, sqlite3_value** args) {
    // The pointer given when the function was registered, which is how a static function reaches
    // the chunk.
    auto* self = static_cast<SqliteDatabase*>(sqlite3_user_data(context));
    Chunk& c = self->chunk_;
    const std::size_t i = c.rows == nullptr ? 0 : self->Find(args[0]);
    // Outside WriteBatch no chunk is set and the current value passes through. The same holds for
    // a key not in the chunk and for a row not marked write, and none of these count as hits.
    if (c.rows == nullptr || i == c.end || !(*c.rows)[i].write) {
      sqlite3_result_value(context, args[1]);
      return;
    }
    const SecretBytes& v = (*c.rows)[i].newValue;
    ++c.hits;
    const auto n = static_cast<int>(v.size());
    // SQLite turns a null pointer into an SQL NULL, so an empty value needs a real pointer to stay
    // an empty string or BLOB.
    const char* p = v.empty() ? "" : v.data();
    // The call chosen sets the storage class of the new value. SQLITE_STATIC makes no copy, so the
    // caller's rows must stay unchanged until the step is over.
    if (self->rawTarget_) {
      sqlite3_result_blob(context, p, n, SQLITE_STATIC);
    } else {
      sqlite3_result_text(context, p, n, SQLITE_STATIC);
    }
  }

  bool Execute(const std::string& sql, const std::vector<std::optional<std::string>>& params,
               std::vector<TextRow>* result, std::string& why) override {
    // Our own SQL names its parameters $1, $2, ..., which SQLite takes as
    // names but numbers in the order they first appear: each is bound by its
    // name. The text stays as it is, since a quoted name may hold "$1".
    Statement s;
    if (!Prepare(sql, s, why)) return false;
    for (std::size_t i = 0; i < params.size(); ++i) {
      const std::string name = "$" + std::to_string(i + 1);
      // A name used several times has one index, so binding it once fills each place. The index is
      // 0 when the statement does not use the name.
      const int index = sqlite3_bind_parameter_index(s.get(), name.c_str());
      if (index == 0) {
        why = "SQLite: no parameter " + name + " in the statement";
        return false;
      }
      if (params[i]) {
        Bind(s.get(), index, *params[i]);
      } else {
        sqlite3_bind_null(s.get(), index);
      }
    }
    int rc = 0;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
      // Without a result the rows are dropped, but stepping goes on to the end so that the
      // statement completes.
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

  // BEGIN IMMEDIATE already holds the only write lock.
  const char* LockClause() const override { return ""; }
  // BEGIN IMMEDIATE has taken the database's write lock already.
  bool LockRecords(std::string&) override { return true; }
  bool SameName(const std::string& a, const std::string& b) const override {
    return sqlite3_stricmp(a.c_str(), b.c_str()) == 0;
  }

  bool TableExists(const std::string& name, bool& exists, std::string& why) override {
    std::vector<TextRow> rows;
    // The type is not tested, so a view of that name counts as existing too.
    if (!Execute(
            "SELECT 1 FROM pragma_table_list WHERE name = $1 COLLATE NOCASE AND schema = 'main'",
            {name}, &rows, why))
      return false;
    exists = !rows.empty();
    return true;
  }

  static int OnCommit(void* self) {
    // The hook runs while the commit is under way, before its outcome is known. Returning 0 lets
    // it proceed; any other value would turn it into a rollback.
    if (static_cast<SqliteDatabase*>(self)->hookArmed_) CommitSent();
    return 0;
  }

 private:
  bool Prepare(const std::string& sql, Statement& s, std::string& why) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db_.get(), sql.c_str(), static_cast<int>(sql.size()), &raw, nullptr) !=
        SQLITE_OK) {
      why = Error("preparing a statement");
      return false;
    }
    // Taken over only on success; a failed prepare leaves s as it was, so a cached statement stays
    // null and is prepared anew next time.
    s.reset(raw);
    return true;
  }

  bool Run(const char* sql, std::string& why) {
    if (sqlite3_exec(db_.get(), sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
      why = Error(sql);
      return false;
    }
    return true;
  }

  static void Bind(sqlite3_stmt* s, int index, const std::string& text) {
    // SQLITE_TRANSIENT has SQLite copy the text, so the argument may be gone before the statement
    // is stepped.
    sqlite3_bind_text(s, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  }

  void BindKey(sqlite3_stmt* s, int index, const std::string& key) const {
    // Row::key holds an integer key as decimal text. It is bound as a number to follow the numeric
    // order of the table, where 9 comes before 10, while as text "10" comes before "9".
    if (keyIsInteger_) {
      sqlite3_bind_int64(s, index, std::strtoll(key.c_str(), nullptr, 10));
    } else {
      Bind(s, index, key);
    }
  }

  static std::string Text(sqlite3_stmt* s, int column) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, column));
    // The length comes from SQLite, so zero bytes inside the text are kept. NULL reads as an empty
    // string; where the difference matters, the column type has to be asked first.
    return p == nullptr ? std::string()
                        : std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(s, column)));
  }

  // SQLite's own message; a lock held past the busy timeout is said plainly.
  std::string Error(const std::string& what) const {
    // This is the state of the latest failed call on the connection, so a message must be built
    // before another call replaces it.
    const int code = sqlite3_errcode(db_.get());
    if (code == SQLITE_BUSY || code == SQLITE_LOCKED) {
      return "SQLite: the database is locked by another connection (waited " +
             std::to_string(kBusyTimeoutMs / 1000) + " s) while " + what;
    }
    return std::string("SQLite: ") + sqlite3_errmsg(db_.get()) + " (" + what + ")";
  }

  static int PrimaryKeyColumns(const std::vector<ColumnFacts>& columns) {
    int n = 0;
    for (const ColumnFacts& c : columns) n += c.pk > 0 ? 1 : 0;
    return n;
  }

  // A text form needs a column that keeps text as text; raw bytes a column
  // that keeps them as a BLOB.
  bool CanHold(const ColumnFacts& c, bool raw, std::string& why) const {
    const Affinity a = AffinityOf(c.type);
    // Blob affinity also covers a column with no declared type, which keeps text as text. The
    // declared name tells the two apart: an undeclared column suits both forms, one declared BLOB
    // only raw bytes.
    const bool declaredBlob = Upper(c.type).find("BLOB") != std::string::npos;
    if (raw && a != Affinity::Blob) {
      why = "column " + QuoteSqliteIdentifier(c.name) + " is " + c.type +
            ", which cannot hold raw bytes (--format raw needs a BLOB column)";
      return false;
    }
    if (!raw &&
        (declaredBlob || a == Affinity::Integer || a == Affinity::Real || a == Affinity::Numeric)) {
      why = "column " + QuoteSqliteIdentifier(c.name) + " is " + c.type +
            ", which cannot hold a text form (use a TEXT column, or --format raw for a BLOB)";
      return false;
    }
    return true;
  }

  bool IsUnique(const std::string& table, const std::string& column, bool& unique,
                std::string& why) {
    std::vector<TextRow> rows;
    // A partial index covers just some of the rows, and an index over two columns lets either one
    // repeat, so neither proves the column unique by itself.
    if (!Execute("SELECT i.name FROM pragma_index_list($1) AS i WHERE i.\"unique\" = 1 AND "
                 "i.partial = 0 AND (SELECT count(*) FROM pragma_index_info(i.name)) = 1 AND "
                 "(SELECT name FROM pragma_index_info(i.name)) = $2 COLLATE NOCASE",
                 {table, column}, &rows, why))
      return false;
    unique = !rows.empty();
    return true;
  }

  // The chunk being written, borrowed from the caller; rows is null whenever no write is running.
  struct Chunk {
    const std::vector<Row>* rows = nullptr;
    std::size_t begin = 0, end = 0, next = 0;  // next: where the key is looked for first
    std::size_t hits = 0;
  };

  bool SameKey(sqlite3_value* key, const Row& row) const {
    // Integers are compared as numbers. Other keys must match in length and in each byte, with no
    // collation applied, so "a" and "A" are different keys here even if the column ignores case.
    if (keyIsInteger_ && sqlite3_value_type(key) == SQLITE_INTEGER) {
      return sqlite3_value_int64(key) == std::strtoll(row.key.c_str(), nullptr, 10);
    }
    const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(key));
    const auto n = static_cast<std::size_t>(sqlite3_value_bytes(key));
    return p != nullptr && row.key.size() == n && row.key.compare(0, n, p, n) == 0;
  }

  // The rows come in key order, as they were read: the next one is tried
  // first, then the whole chunk. end when the key is not in the chunk.
  std::size_t Find(sqlite3_value* key) {
    Chunk& c = chunk_;
    // While SQLite visits the rows in the order they were read, each key costs one comparison. A
    // key out of turn costs a scan, after which the search resumes behind the row found.
    if (c.next < c.end && SameKey(key, (*c.rows)[c.next])) return c.next++;
    for (std::size_t i = c.begin; i < c.end; ++i) {
      if (SameKey(key, (*c.rows)[i])) {
        c.next = i + 1;
        return i;
      }
    }
    return c.end;
  }

  const std::string& QuotedTable() const override { return table_; }

  // Declared before the statements, so it is destroyed after them: members go in reverse order,
  // and the statements are finalized while the connection is still open.
  DbHandle db_;
  Chunk chunk_;
  std::string table_, key_;

  bool keyIsInteger_ = false, rowid_ = false, rawTarget_ = false;
  std::string readFirst_, readAfter_, write_;
  // Prepared by the first batch that needs them and reset between uses.
  Statement readFirstStmt_, readAfterStmt_, writeStmt_;
  bool hookArmed_ = false;
};

}  // namespace

// A quote inside the name is doubled, so a"b becomes "a""b" and cannot end the identifier early.
std::string QuoteSqliteIdentifier(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::unique_ptr<Database> OpenSqlite(const std::string& path, std::string& why) {
  sqlite3* raw = nullptr;
  // The file must exist: a typo must not create an empty database.
  // One thread uses the connection: no mutex around every call.
  const int rc =
      sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  // Owned before rc is checked, because a failed open usually still yields a connection that has
  // to be closed. It is null only when SQLite could not allocate one, and the message then comes
  // from the code alone.
  DbHandle db(raw);
  if (rc != SQLITE_OK) {
    why = std::string("--db: cannot open the SQLite database: ") +
          (raw != nullptr ? sqlite3_errmsg(raw) : sqlite3_errstr(rc));
    return nullptr;
  }
  sqlite3_busy_timeout(raw, kBusyTimeoutMs);
  // The object lives on the heap, so the address registered below stays valid when the unique_ptr
  // is moved to the caller.
  auto out = std::make_unique<SqliteDatabase>(std::move(db));
  sqlite3_commit_hook(raw, &SqliteDatabase::OnCommit, out.get());
  // Direct only: no view or trigger of the database can call it.
  if (sqlite3_create_function_v2(raw, "qx_value", 2, SQLITE_UTF8 | SQLITE_DIRECTONLY, out.get(),
                                 &SqliteDatabase::Value, nullptr, nullptr, nullptr) != SQLITE_OK) {
    why = std::string("SQLite: ") + sqlite3_errmsg(raw);
    return nullptr;
  }
  return out;
}

}  // namespace qxencode
