/*
 * Implements the migration's Database interface on one libpq connection. OpenPostgres connects and
 * applies the session settings; Inspect must then succeed before the batch calls, because it
 * builds the SQL and records the type OIDs that ReadBatch and WriteBatch use. Each batch runs
 * between Begin and Commit or Rollback. Errors come back as false with a text in why, and libpq's
 * own messages pass through Clean first.
 */
#include "db/postgres_database.h"

#include <libpq-fe.h>

#include <cstdlib>
#include <cstring>

namespace qxencode {

namespace {

// Row locks held by another session are waited for this long.
constexpr const char* kLockTimeout = "5s";

// Deleters that let unique_ptr own libpq's objects, so that an early return still releases them
// with the call libpq requires.
struct Finish {
  void operator()(PGconn* c) const { PQfinish(c); }
};
struct Clear {
  void operator()(PGresult* r) const { PQclear(r); }
};
struct FreeMem {
  void operator()(char* p) const { PQfreemem(p); }
};
using Connection = std::unique_ptr<PGconn, Finish>;
using Result = std::unique_ptr<PGresult, Clear>;

// libpq's messages end with a line break and never hold the password of a
// URL (refused before) nor, in any version we know, PGPASSWORD; should one
// ever echo it, it is cut out here.
std::string Clean(const char* message) {
  std::string m = message == nullptr ? "" : message;
  while (!m.empty() && (m.back() == '\n' || m.back() == ' ')) m.pop_back();
  const char* password = std::getenv("PGPASSWORD");
  if (password != nullptr && *password != '\0') {
    const std::string p = password;
    for (std::size_t at = m.find(p); at != std::string::npos; at = m.find(p, at)) {
      m.replace(at, p.size(), "***");
    }
  }
  // Breaks inside a message become spaces, so that a server report of several lines stays on one.
  for (char& c : m) {
    if (c == '\n') c = ' ';
  }
  return m;
}

// An element of an array literal, in double quotes with \ and " escaped.
void AppendElement(std::string& out, const char* p, std::size_t n) {
  // Quoting each element keeps commas, braces and empty strings literal, and keeps a key spelled
  // NULL from being read as a null element. The key a"b goes out as "a\"b".
  out += '"';
  for (std::size_t i = 0; i < n; ++i) {
    if (p[i] == '"' || p[i] == '\\') out += '\\';
    out += p[i];
  }
  out += '"';
}

// One column's catalog entry, kept as the text Execute returns. number and collation go back to
// the server as parameters in that form; the type OIDs become numbers once the key and the written
// column are chosen.
struct ColumnFacts {
  std::string name;
  std::string number;       // attnum
  std::string collation;    // attcollation
  std::string type, array;  // type OIDs
  std::string typeName;
  char category = 'X';
  bool notNull = false;
};

class PostgresDatabase final : public Database {
 public:
  explicit PostgresDatabase(Connection c) : conn_(std::move(c)) {}

  const char* Kind() const override { return "PostgreSQL"; }

  bool Inspect(const TableRequest& r, TableInfo& info, std::string& why) override {
    std::vector<TextRow> rows;
    // quote_ident: the whole name is one identifier, never a path or SQL.
    if (!Execute("SELECT c.oid, c.relkind FROM pg_class c WHERE c.oid = "
                 "to_regclass(quote_ident($1))",
                 {r.table}, &rows, why))
      return false;
    // to_regclass gives NULL for an unknown name, so no row comes back. Only ordinary (r) and
    // partitioned (p) tables pass; a view of that name is reported as no table.
    if (rows.empty() || !rows[0][1] || (*rows[0][1] != "r" && *rows[0][1] != "p")) {
      why = "no table " + Quote(r.table) + " in the database";
      return false;
    }
    const std::string oid = *rows[0][0];
    // Execute appends to the vector, so the rows of the query before must go first, here and
    // before the queries below. Left in, the table's row of two fields would be read as a column.
    rows.clear();
    // Positive numbers leave out system columns such as ctid; dropped columns keep an entry in
    // pg_attribute and must be filtered out too.
    if (!Execute(
            "SELECT a.attname, a.attnum, a.atttypid, t.typarray, t.typname, t.typcategory, "
            "a.attnotnull, a.attcollation FROM pg_attribute a JOIN pg_type t ON t.oid = a.atttypid "
            "WHERE a.attrelid = $1 AND a.attnum > 0 AND NOT a.attisdropped",
            {oid}, &rows, why))
      return false;
    std::vector<ColumnFacts> columns;
    for (const TextRow& row : rows) {
      ColumnFacts c;
      c.name = row[0].value_or("");
      c.number = row[1].value_or("");
      c.type = row[2].value_or("0");
      c.array = row[3].value_or("0");
      c.typeName = row[4].value_or("");
      c.category = row[5].value_or("X").c_str()[0];
      c.notNull = row[6].value_or("f") == "t";
      c.collation = row[7].value_or("0");
      columns.push_back(c);
    }
    // Matches exactly, case included. The pointers it returns stay valid because columns does not
    // grow after this point.
    auto find = [&](const std::string& name) -> const ColumnFacts* {
      for (const ColumnFacts& c : columns) {
        if (c.name == name) return &c;
      }
      return nullptr;
    };
    const std::string& into = r.into.empty() ? r.column : r.into;
    for (const std::string* name : {&r.column, &into}) {
      if (find(*name) == nullptr) {
        why = "table " + Quote(r.table) + " has no column " + Quote(*name);
        return false;
      }
    }
    if (!CanHold(*find(r.column), r.rawSource, why) || !CanHold(*find(into), r.rawTarget, why))
      return false;

    const ColumnFacts* key = nullptr;
    if (!r.keyColumn.empty()) {
      key = find(r.keyColumn);
      if (key == nullptr) {
        why = "table " + Quote(r.table) + " has no column " + Quote(r.keyColumn);
        return false;
      }
      rows.clear();
      // The rows are found again with the column's own equality: an index
      // in another collation may be unique where that equality is not.
      if (!Execute("SELECT 1 FROM pg_index i WHERE i.indrelid = $1 AND i.indisunique AND "
                   "i.indnkeyatts = 1 AND i.indkey[0] = $2 AND i.indpred IS NULL AND "
                   "i.indcollation[0] = $3",
                   {oid, key->number, key->collation}, &rows, why))
        return false;
      // A partial index proves uniqueness for some rows only, so the query leaves it out. NULL
      // keys are ruled out as well: a unique index can admit several, and neither the > of the
      // paging nor the = of the update would ever match them.
      if (rows.empty() || !key->notNull) {
        why = "--key-column " + Quote(key->name) +
              " is not both unique (an index of its own, in the column's collation) and not "
              "null: name such a column";
        return false;
      }
    } else {
      rows.clear();
      if (!Execute("SELECT i.indkey::text FROM pg_index i WHERE i.indrelid = $1 AND i.indisprimary",
                   {oid}, &rows, why))
        return false;
      const std::string pk = rows.empty() ? "" : rows[0][0].value_or("");
      // indkey's text lists column numbers separated by spaces: "2" is a key on column 2, "1 3" a
      // key on two columns, which paging by a single value cannot follow. Primary key columns are
      // not null by definition, so that needs no test here.
      if (pk.empty() || pk.find(' ') != std::string::npos) {
        why = "table " + Quote(r.table) +
              (pk.empty() ? " has no primary key" : " has a primary key of several columns") +
              ": name a unique, not-null column with --key-column";
        return false;
      }
      for (const ColumnFacts& c : columns) {
        if (c.number == pk) key = &c;
      }
      if (key == nullptr) {
        why = "the primary key of " + Quote(r.table) + " is not a plain column: use --key-column";
        return false;
      }
    }
    // Writing the key would change the very values that paging compares and the update joins on.
    for (const std::string* name : {&r.column, &into}) {
      if (*name == key->name) {
        why = "column " + Quote(*name) +
              " is the key the rows are found by; it is never converted or written";
        return false;
      }
    }
    std::string t, k, c, w;
    // Identifiers cannot be bound as parameters, so the names enter the SQL text only after libpq
    // has quoted them.
    if (!Escape(r.table, t, why) || !Escape(key->name, k, why) || !Escape(r.column, c, why) ||
        !Escape(into, w, why))
      return false;
    keyName_ = key->name;
    keyType_ = static_cast<Oid>(std::strtoul(key->type.c_str(), nullptr, 10));
    keyArray_ = static_cast<Oid>(std::strtoul(key->array.c_str(), nullptr, 10));
    targetArray_ = static_cast<Oid>(std::strtoul(find(into)->array.c_str(), nullptr, 10));
    // typarray is 0 for a type without an array type, and WriteBatch binds its keys and values as
    // two arrays.
    if (keyArray_ == 0 || targetArray_ == 0) {
      why = "the key or the written column has a type without an array type";
      return false;
    }
    rawTarget_ = r.rawTarget;
    table_ = t;
    // Qualified, so that ORDER BY names the column and not the text of the
    // key selected (which sorts differently).
    const std::string qk = "q." + k;
    const std::string select = "SELECT " + qk + "::text AS qx_key, q." + c + " FROM " + t + " AS q";
    // Each batch starts after the last key instead of at an OFFSET, so rows already passed are not
    // read again. The limit is $1 in both statements, which lets ReadBatch fill one parameter
    // array for either.
    readFirst_ = select + " ORDER BY " + qk + " LIMIT $1";
    readAfter_ = select + " WHERE " + qk + " > $2 ORDER BY " + qk + " LIMIT $1";
    // unnest pairs the two arrays by position, so one statement and one round trip write a whole
    // run of rows. For a key id and a written column pw it sets "pw" = v.n where q."id" = v.k.
    write_ = "UPDATE " + t + " AS q SET " + w + " = v.n FROM unnest($1, $2) AS v(k, n) WHERE q." +
             k + " = v.k";
    // Names are matched exactly here: the declared ones are those given.
    info.table = r.table;
    info.column = r.column;
    info.into = into;
    info.key = keyName_;
    return true;
  }

  bool Begin(bool write, std::string& why) override {
    // ReadBatch locks rows by this flag; the server refuses FOR UPDATE in a read-only transaction.
    write_txn_ = write;
    return Command(write ? "BEGIN" : "BEGIN READ ONLY", why);
  }

  bool Commit(std::string& why) override {
    // Sent without waiting, so that CommitSent falls between the request and its answer; PQexec
    // would cover both in one call.
    if (PQsendQuery(conn_.get(), "COMMIT") == 0) {
      why = "PostgreSQL: " + Clean(PQerrorMessage(conn_.get()));
      return false;
    }
    CommitSent();
    bool ok = true;
    // libpq takes no new command until PQgetResult has returned null, so the loop goes on even
    // after an error.
    while (PGresult* raw = PQgetResult(conn_.get())) {
      Result res(raw);
      if (PQresultStatus(raw) != PGRES_COMMAND_OK) {
        ok = false;
        why = Message(raw, "committing");
      }
    }
    // False from here on does not mean rolled back: the server may have committed before the
    // connection broke.
    if (ok && PQstatus(conn_.get()) != CONNECTION_OK) {
      ok = false;
      why = "PostgreSQL: the connection was lost while committing: " +
            Clean(PQerrorMessage(conn_.get()));
    }
    return ok;
  }

  void Rollback() override {
    // With no transaction open there is nothing to undo, so this may follow a failed Begin or
    // Commit. An error is dropped, as the server ends an open transaction itself when the
    // connection goes.
    if (PQtransactionStatus(conn_.get()) != PQTRANS_IDLE) {
      std::string ignored;
      Command("ROLLBACK", ignored);
    }
  }

  // The notice interval and the callback go unused: the result arrives whole, and the migration's
  // workers start on it once this returns.
  bool ReadBatch(const std::string* after, std::size_t limit, std::vector<Row>& rows,
                 std::size_t& count, std::string& why, std::size_t,
                 const std::function<void(std::size_t)>&) override {
    std::string sql = after == nullptr ? readFirst_ : readAfter_;
    if (write_txn_) sql += " FOR UPDATE";
    const std::string limitText = std::to_string(limit);
    const char* values[2] = {limitText.c_str(), after == nullptr ? nullptr : after->c_str()};
    // The key goes back as text but typed as its column, so an integer key compares as a number:
    // after "9" comes 10, which a comparison of texts would place before it.
    const Oid types[2] = {20 /* int8 */, keyType_};
    // Binary results: text arrives as its bytes, bytea as its bytes.
    Result res(PQexecParams(conn_.get(), sql.c_str(), after == nullptr ? 1 : 2, types, values,
                            nullptr, nullptr, 1));
    if (PQresultStatus(res.get()) != PGRES_TUPLES_OK) {
      why = Message(res.get(), "reading the table");
      return false;
    }
    count = static_cast<std::size_t>(PQntuples(res.get()));
    // Only grows. Rows past count keep what an earlier batch left in them, so callers must stop at
    // count.
    if (rows.size() < count) rows.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
      const int n = static_cast<int>(i);
      Row& row = rows[i];
      // The query casts the key to text, so even a binary result holds it as characters.
      row.key.assign(PQgetvalue(res.get(), n, 0),
                     static_cast<std::size_t>(PQgetlength(res.get(), n, 0)));
      row.null = PQgetisnull(res.get(), n, 1) != 0;
      // For NULL, libpq gives an empty string of length 0, so value ends up empty and row.null
      // alone tells the two apart.
      const char* p = PQgetvalue(res.get(), n, 1);
      row.value.assign(p, p + PQgetlength(res.get(), n, 1));
      // The rows are reused, and the conversion sets write only on success. A flag left from the
      // last batch would store that batch's value in an absent or refused row.
      row.newValue.clear();
      row.write = false;
    }
    // The result holds the values read; its memory is wiped before release.
    for (int i = 0; i < PQntuples(res.get()); ++i) {
      Wipe(PQgetvalue(res.get(), i, 1), static_cast<std::size_t>(PQgetlength(res.get(), i, 1)));
    }
    return true;
  }

  // Builds two array literals side by side, whose n-th elements belong together, from the rows
  // with write set. Keys 7 and 9 with the text values ab and c"d give {"7","9"} and {"ab","c\"d"}.
  // The number of rows changed must then equal the number sent, or the batch fails.
  bool WriteBatch(const std::vector<Row>& rows, std::size_t begin, std::size_t end,
                  std::string& why) override {
    std::string keys = "{";
    SecretBytes values;
    values.push_back('{');
    const std::string* first = nullptr;
    std::size_t sent = 0;
    static const char kHex[] = "0123456789abcdef";
    for (std::size_t i = begin; i < end; ++i) {
      const Row& row = rows[i];
      if (!row.write) continue;
      if (sent++ == 0) {
        first = &row.key;
      } else {
        keys += ',';
        values.push_back(',');
      }
      AppendElement(keys, row.key.data(), row.key.size());
      // Escaped in place: the new values are secrets too.
      values.push_back('"');
      if (rawTarget_) {
        // bytea's hex input form, its backslash escaped for the array.
        Append(values, "\\\\x", 3);
        for (char b : row.newValue) {
          // Unsigned first, since a negative char shifted right would index before the table. The
          // bytes 0a ff end up as the element "\\x0aff", which the array parser hands to bytea as
          // \x0aff.
          const auto u = static_cast<unsigned char>(b);
          values.push_back(kHex[u >> 4]);
          values.push_back(kHex[u & 15]);
        }
      } else {
        for (char ch : row.newValue) {
          if (ch == '"' || ch == '\\') values.push_back('\\');
          values.push_back(ch);
        }
      }
      values.push_back('"');
    }
    // A run of rows that were all absent or refused has nothing to send, which is a success.
    if (sent == 0) return true;
    keys += '}';
    values.push_back('}');
    // Parameters in text format are read up to a zero byte, which a byte buffer does not have by
    // itself.
    values.push_back('\0');
    const char* params[2] = {keys.c_str(), values.data()};
    // unnest accepts arrays of any type, so the server learns from these OIDs what the two
    // parameters hold.
    const Oid types[2] = {keyArray_, targetArray_};
    Result res(PQexecParams(conn_.get(), write_.c_str(), 2, types, params, nullptr, nullptr, 0));
    if (PQresultStatus(res.get()) != PGRES_COMMAND_OK) {
      why = Message(res.get(), "writing the new values");
      return false;
    }
    // A key whose text form no longer equals the row's key (or a row gone
    // since it was read) matches nothing: the batch must not count it done.
    const auto hits = static_cast<std::size_t>(std::strtoull(PQcmdTuples(res.get()), nullptr, 10));
    if (hits < sent) {
      why = "PostgreSQL: " + std::to_string(sent - hits) + " of the rows from " + keyName_ + " " +
            *first + " were not found again while writing";
      return false;
    }
    if (hits > sent) {  // the key is unique: never expected
      why = "PostgreSQL: writing the rows from " + keyName_ + " " + *first + " changed " +
            std::to_string(hits) + " rows for " + std::to_string(sent) + " keys";
      return false;
    }
    return true;
  }

  // Parameters go without types, so the server infers each from its place in the SQL; nullopt is
  // sent as NULL. Result rows are appended, and a statement that returns none leaves the vector as
  // it was.
  bool Execute(const std::string& sql, const std::vector<std::optional<std::string>>& params,
               std::vector<TextRow>* result, std::string& why) override {
    std::vector<const char*> values;
    for (const auto& p : params) values.push_back(p ? p->c_str() : nullptr);
    Result res(PQexecParams(conn_.get(), sql.c_str(), static_cast<int>(values.size()), nullptr,
                            values.data(), nullptr, nullptr, 0));
    const ExecStatusType status = PQresultStatus(res.get());
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
      // Message compares this very text to recognise a duplicate record id, so the two must change
      // together. Inspect's catalog queries report under it too.
      why = Message(res.get(), "the state table");
      return false;
    }
    if (result != nullptr && status == PGRES_TUPLES_OK) {
      for (int i = 0; i < PQntuples(res.get()); ++i) {
        TextRow row;
        for (int c = 0; c < PQnfields(res.get()); ++c) {
          if (PQgetisnull(res.get(), i, c)) {
            row.emplace_back(std::nullopt);
          } else {
            row.emplace_back(std::string(PQgetvalue(res.get(), i, c),
                                         static_cast<std::size_t>(PQgetlength(res.get(), i, c))));
          }
        }
        result->push_back(std::move(row));
      }
    }
    return true;
  }

  const char* LockClause() const override { return " FOR UPDATE"; }
  // The lock belongs to the transaction and goes with its commit or rollback, so Begin must come
  // first.
  bool LockRecords(std::string& why) override {
    // Two CREATE TABLE IF NOT EXISTS at once can both try to create it.
    return Execute("SELECT pg_advisory_xact_lock(hashtext('qxencode_migrations'))", {}, nullptr,
                   why);
  }
  bool SameName(const std::string& a, const std::string& b) const override { return a == b; }

  bool TableExists(const std::string& name, bool& exists, std::string& why) override {
    std::vector<TextRow> rows;
    // A missing name gives NULL here, where a cast to regclass would raise an error and spoil the
    // open transaction.
    if (!Execute("SELECT to_regclass(quote_ident($1)) IS NOT NULL", {name}, &rows, why))
      return false;
    exists = !rows.empty() && rows[0][0].value_or("f") == "t";
    return true;
  }

  // Rows are found again by the text form of their key, and a run resumes
  // after the key its record holds as text: floats are written with every
  // digit, and times with a numeric zone offset (another DateStyle names
  // the zone by an abbreviation, which may read back as another zone).
  bool Setup(std::string& why) {
    // Runs right after connecting, outside a transaction, since a rollback would undo a SET made
    // inside one. The first setting keeps notices, such as those of CREATE TABLE IF NOT EXISTS,
    // off the terminal.
    return Command("SET client_min_messages = warning", why) &&
           Command((std::string("SET lock_timeout = '") + kLockTimeout + "'").c_str(), why) &&
           Command("SET extra_float_digits = 3", why) && Command("SET DateStyle = ISO", why);
  }

 private:
  // For statements without result rows only: a SELECT would count as failed here. The SQL itself
  // names the step in the error message.
  bool Command(const char* sql, std::string& why) {
    Result res(PQexec(conn_.get(), sql));
    if (PQresultStatus(res.get()) != PGRES_COMMAND_OK) {
      why = Message(res.get(), sql);
      return false;
    }
    return true;
  }

  std::string Message(const PGresult* res, const std::string& what) const {
    // The SQLSTATE is compared because the server may translate its message text. 23505 is a
    // unique violation, 55P03 a lock not obtained in time.
    const char* state = res == nullptr ? nullptr : PQresultErrorField(res, PG_DIAG_SQLSTATE);
    if (state != nullptr && std::strcmp(state, "23505") == 0 && what == "the state table") {
      // Two runs that began at once gave their records the same id.
      return "PostgreSQL: another run started a migration at the same time; this one stops";
    }
    if (state != nullptr && std::strcmp(state, "55P03") == 0) {
      return std::string("PostgreSQL: the rows are locked by another session (waited ") +
             kLockTimeout + ") while " + what;
    }
    // Without a result, as when the request could not be sent, only the connection knows the
    // reason.
    const char* m = res != nullptr ? PQresultErrorMessage(res) : "";
    if (m == nullptr || *m == '\0') m = PQerrorMessage(conn_.get());
    return "PostgreSQL: " + Clean(m) + " (" + what + ")";
  }

  // For messages only. A name libpq cannot quote, for instance one with bytes invalid in the
  // connection's encoding, shows as "?", so that reporting one error does not raise another.
  std::string Quote(const std::string& name) const {
    std::string q, ignored;
    return Escape(name, q, ignored) ? q : "\"?\"";
  }

  bool Escape(const std::string& name, std::string& out, std::string& why) const {
    // The text comes back with its outer quotes and with inner ones doubled: a"b gives "a""b".
    std::unique_ptr<char, FreeMem> q(PQescapeIdentifier(conn_.get(), name.data(), name.size()));
    if (q == nullptr) {
      why = "PostgreSQL: " + Clean(PQerrorMessage(conn_.get()));
      return false;
    }
    out = q.get();
    return true;
  }

  // A text form needs a string type; raw bytes need bytea.
  bool CanHold(const ColumnFacts& c, bool raw, std::string& why) const {
    if (raw && c.typeName != "bytea") {
      why = "column " + Quote(c.name) + " is " + c.typeName +
            ", which cannot hold raw bytes (--format raw needs a bytea column)";
      return false;
    }
    // Category S takes in text, varchar and char alike. Length limits are not looked at: a value
    // too long for a varchar(n) makes the server refuse the update in WriteBatch.
    if (!raw && c.category != 'S') {
      why = "column " + Quote(c.name) + " is " + c.typeName +
            ", which cannot hold a text form (use a text column, or --format raw for bytea)";
      return false;
    }
    return true;
  }

  const std::string& QuotedTable() const override { return table_; }

  Connection conn_;
  // Inspect fills these and the members below, except write_txn_, which Begin sets.
  std::string table_, keyName_;
  Oid keyType_ = 0, keyArray_ = 0, targetArray_ = 0;
  bool rawTarget_ = false, write_txn_ = false;
  std::string readFirst_, readAfter_, write_;
};

}  // namespace

// Leaves the parsing to libpq, so a password is found both as user:password@ and as ?password=.
// This parse fills in no defaults from the environment, so PGPASSWORD does not count, nor does an
// empty password. The return value says only whether the URL could be read; the answer is in
// holds.
bool PostgresUrlHoldsPassword(const std::string& url, bool& holds, std::string& why) {
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(url.c_str(), &error);
  // libpq's parse message may quote parts of the URL: only ours is shown.
  if (error != nullptr) PQfreemem(error);
  if (options == nullptr) {
    why =
        "the PostgreSQL URL cannot be read; its form is "
        "postgresql://[user@][host][:port][/database][?parameter=value&...]";
    return false;
  }
  holds = false;
  for (PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
    if (std::strcmp(o->keyword, "password") == 0 && o->val != nullptr && *o->val != '\0') {
      holds = true;
    }
  }
  PQconninfoFree(options);
  return true;
}

std::unique_ptr<Database> OpenPostgres(const std::string& url, std::string& why) {
  // libpq returns an object even when connecting fails, to carry the message, and it must be
  // released all the same. Null means only that memory ran out.
  Connection conn(PQconnectdb(url.c_str()));
  if (conn == nullptr) {
    why = "PostgreSQL: out of memory";
    return nullptr;
  }
  if (PQstatus(conn.get()) != CONNECTION_OK) {
    why = "cannot connect to PostgreSQL: " + Clean(PQerrorMessage(conn.get()));
    return nullptr;
  }
  auto db = std::make_unique<PostgresDatabase>(std::move(conn));
  // A session without all its settings is given up, since keys read in it as text might not match
  // when they are sent back.
  if (!db->Setup(why)) return nullptr;
  return db;
}

}  // namespace qxencode
