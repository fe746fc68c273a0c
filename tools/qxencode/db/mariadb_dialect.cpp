#include "db/mariadb_dialect.h"

#include <errmsg.h>
#include <mysql.h>
#include <mysqld_error.h>
#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "db/commit_hook.h"
#include "db/key_text.h"
#include "db/mariadb_connect.h"
#include "db/mariadb_statement.h"
#include "db/mariadb_url.h"
#include "db/table_rules.h"
#include "report/messages.h"

namespace qxencode {

namespace {

using Connection = MariadbConnection;

// Rows per UPDATE: a batch's runs of writes (2048 rows) each in one
// statement, and its read-back in one, were 5 % faster than in statements
// of 1024 (tools/bench-migrate.sh); fewer where a wide key would pass the
// most placeholders a statement may hold.
constexpr std::size_t kStatementRows = 2048;
constexpr std::size_t kMaxPlaceholders = 65535;

// The settings the session needs whatever the server or its option files
// set. Strict: a value too long for its column is an error, never cut with
// a warning; no backslash escapes or ANSI quotes changing what SQL text
// means; READ COMMITTED, so that a batch's FOR UPDATE takes no gap locks
// that hold back the application's inserts; every statement's result whole
// (sql_select_limit); the state table transactional.
constexpr const char* kSession[] = {
    "SET SESSION sql_mode = 'STRICT_ALL_TABLES,NO_ENGINE_SUBSTITUTION'",
    "SET SESSION TRANSACTION ISOLATION LEVEL READ COMMITTED",
    "SET SESSION autocommit = 1",
    "SET SESSION sql_select_limit = DEFAULT",
    "SET SESSION default_storage_engine = InnoDB",
};
// MariaDB's own: no timeout ends a transaction that waits for Argon2id work.
constexpr const char* kMariadbSession[] = {
    "SET SESSION idle_transaction_timeout = 0, idle_readonly_transaction_timeout = 0, "
    "idle_write_transaction_timeout = 0, max_statement_time = 0",
};

// Errors whose text quotes a value of a row (a duplicate entry, a value the
// column's type refused): their quotes are cut (mysqld_error.h).
constexpr unsigned kQuotesValues[] = {ER_DUP_ENTRY, ER_DUP_ENTRY_WITH_KEY_NAME,
                                      ER_TRUNCATED_WRONG_VALUE_FOR_FIELD, ER_TRUNCATED_WRONG_VALUE,
                                      ER_WRONG_VALUE_FOR_TYPE};

// How a key column's value is bound back: as what the server compares it as.
enum class KeyBind { Integer, Text, Bytes };

bool IsOneOf(const std::string& s, std::initializer_list<const char*> names) {
  for (const char* n : names) {
    if (s == n) return true;
  }
  return false;
}

bool IsIntegerType(const std::string& t) {
  return IsOneOf(t, {"tinyint", "smallint", "mediumint", "int", "bigint"});
}
bool IsTextType(const std::string& t) {
  return IsOneOf(t, {"char", "varchar", "tinytext", "text", "mediumtext", "longtext"});
}
bool IsBytesType(const std::string& t) {
  return IsOneOf(t, {"binary", "varbinary", "tinyblob", "blob", "mediumblob", "longblob"});
}

bool SameFolded(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// Single-quoted parts of a message cut: they may be a row's values.
std::string CutQuoted(const std::string& m) {
  std::string out;
  bool inside = false;
  for (char c : m) {
    if (c == '\'') {
      out += inside ? "...'" : "'";
      inside = !inside;
    } else if (!inside) {
      out += c;
    }
  }
  return out;
}

class MariadbDialect final : public Dialect {
 public:
  MariadbDialect(Connection c, int lockTimeoutMs)
      : conn_(std::move(c)), lockTimeoutMs_(lockTimeoutMs) {
    const char* info = mysql_get_server_info(conn_.get());
    mariadb_ = info != nullptr && std::strstr(info, "MariaDB") != nullptr;
  }

  const char* Kind() const override { return mariadb_ ? "MariaDB" : "MySQL"; }

  bool Setup(std::string& why) {
    for (const char* sql : kSession) {
      if (!Command(sql, why)) return false;
    }
    if (mariadb_) {
      for (const char* sql : kMariadbSession) {
        if (!Command(sql, why)) return false;
      }
    }
    // Whole seconds, at least one: a lock held by the application, and a
    // table's metadata lock for the state table and the trigger.
    const std::string seconds = std::to_string(LockSeconds());
    if (!Command("SET SESSION innodb_lock_wait_timeout = " + seconds +
                     ", lock_wait_timeout = " + seconds,
                 why))
      return false;
    std::vector<TextRow> rows;
    if (!Execute("SELECT DATABASE()", {}, &rows, why)) return false;
    database_ = rows.empty() ? "" : rows[0][0].value_or("");
    return true;
  }

  // --- the catalog ----------------------------------------------------

  // TABLE, or DATABASE.TABLE; a table of the URL's database whose name
  // holds the dot is found first. A name in another case is found when it
  // is the only one.
  bool ResolveTable(const std::string& given, std::string& schema, std::string& table, bool& found,
                    std::string& why) override {
    std::vector<std::pair<std::string, std::string>> tries{{database_, given}};
    const std::size_t dot = given.find('.');
    if (dot != std::string::npos) tries.emplace_back(given.substr(0, dot), given.substr(dot + 1));
    found = false;
    for (const auto& [s, t] : tries) {
      TextRow hit;
      if (!FindTable(s, t, hit, why)) return false;
      if (hit.empty()) continue;
      const std::string type = hit[2].value_or("");
      if (type != "BASE TABLE" && type != "SYSTEM VERSIONED") return true;
      schema = hit[0].value_or("");
      table = hit[1].value_or("");
      const std::string engine = hit[3].value_or("");
      if (engine != "InnoDB") {
        why = "table " + Qualified(schema, table) + " is stored by " + engine +
              ", which has no transactions: a batch could not be rolled back, nor a run "
              "resumed where it stopped; convert it first (ALTER TABLE ... ENGINE = InnoDB)";
        return false;
      }
      found = true;
      return true;
    }
    return true;
  }

  bool DescribeTable(const std::string& schema, const std::string& table, TableFacts& facts,
                     std::string& why) override {
    std::vector<TextRow> rows;
    if (!ReadColumns(schema, table,
                     "SELECT TABLE_NAME, COLUMN_NAME, DATA_TYPE, COLUMN_TYPE, IS_NULLABLE, "
                     "CHARACTER_MAXIMUM_LENGTH, CHARACTER_SET_NAME FROM information_schema.COLUMNS "
                     "WHERE TABLE_SCHEMA = ? AND TABLE_NAME = ? ORDER BY ORDINAL_POSITION",
                     {schema, table}, facts, rows, why))
      return false;
    columns_.clear();
    for (const TextRow& r : rows) {
      if (r[0].value_or("") != table) continue;  // the catalog may match in any case
      ColumnFacts c;
      c.name = r[1].value_or("");
      const std::string type = r[2].value_or("");
      c.type = r[3].value_or(type);
      c.notNull = r[4].value_or("YES") == "NO";
      const bool binaryCharset = r[6].value_or("binary") == "binary";
      c.holdsText = IsTextType(type) && !binaryCharset;
      c.holdsBytes = IsBytesType(type);
      // CHAR drops trailing blanks when read, BINARY pads with zero bytes.
      c.pads = type == "char" || type == "binary";
      if (r[5]) c.capacity = std::strtoll(r[5]->c_str(), nullptr, 10);
      facts.columns.push_back(c);
      KeyBind bind = KeyBind::Text;
      if (IsIntegerType(type)) bind = KeyBind::Integer;
      if (IsBytesType(type)) bind = KeyBind::Bytes;
      const bool keyable = IsIntegerType(type) || IsTextType(type) || IsBytesType(type);
      columns_.push_back({c.name, type, bind, keyable, c.type.find("unsigned") != std::string::npos,
                          binaryCharset});
    }
    rows.clear();
    // The catalog may match the table's name in any case: BINARY keeps its own.
    if (!Execute("SELECT INDEX_NAME, COLUMN_NAME FROM information_schema.STATISTICS "
                 "WHERE TABLE_SCHEMA = ? AND BINARY TABLE_NAME = ? AND NON_UNIQUE = 0 ORDER BY "
                 "INDEX_NAME, SEQ_IN_INDEX",
                 {schema, table}, &rows, why))
      return false;
    AddUniqueKeys(rows, "PRIMARY", facts);
    return true;
  }

  // Keys are bound back as what the server compares them as: integers,
  // text or bytes. Others (decimals, times, floats) would be compared as
  // text or doubles, which may find another row.
  bool CheckKey(const TablePlan& plan, std::string& why) override {
    for (const std::string& k : plan.key) {
      const MyColumn* c = ByName(k);
      if (c == nullptr || !c->keyable) {
        why = "the key column " + Quote(k) + " is " + (c == nullptr ? "?" : c->dataType) +
              ", which rows cannot be found again by exactly: name an integer, text or binary "
              "column that is unique and not null with --key-column";
        return false;
      }
    }
    return true;
  }

  bool SameName(const std::string& a, const std::string& b) const override {
    return SameFolded(a, b);
  }
  const char* TextType() const override { return "TEXT"; }
  const char* BytesType() const override { return "BLOB"; }
  std::string Quote(const std::string& name) const override { return QuoteMariadbIdentifier(name); }
  bool SchemaQualifies() const override { return true; }
  std::string Param(int) const override { return "?"; }
  std::string ByteLength(const std::string& c) const override { return "OCTET_LENGTH(" + c + ")"; }
  const char* LockClause() const override { return " FOR UPDATE"; }

  // --- transactions ------------------------------------------------------

  bool Begin(bool write, std::string& why) override {
    writeTxn_ = write;
    return Command(write ? "START TRANSACTION READ WRITE" : "START TRANSACTION READ ONLY", why);
  }

  bool Commit(std::string& why) override {
    const char* sql = "COMMIT";
    bool ok = mysql_send_query(conn_.get(), sql, static_cast<unsigned long>(std::strlen(sql))) == 0;
    if (ok) {
      CommitSent();
      ok = mysql_read_query_result(conn_.get()) == 0;
    }
    if (!ok) why = Message(mysql_errno(conn_.get()), mysql_error(conn_.get()), "committing");
    ReleaseRecords();
    return ok;
  }

  void Rollback() override {
    std::string ignored;
    Command("ROLLBACK", ignored);
    ReleaseRecords();
  }

  bool Retryable() const override { return retryable_; }
  // CREATE and ALTER commit the open transaction: the state table and the
  // trigger are made before the first batch's.
  bool DdlInTransactions() const override { return false; }

  // GET_LOCK belongs to the session, not to the transaction: it is released
  // when the transaction ends (ReleaseRecords). Its names are the server's,
  // so each database's records have their own.
  bool LockRecords(const std::string& schema, std::string& why) override {
    std::vector<TextRow> rows;
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%g", lockTimeoutMs_ / 1000.0);
    const std::string name = MariadbRecordsLock(schema);
    if (!Execute("SELECT GET_LOCK(?, ?)", {name, std::string(seconds)}, &rows, why)) return false;
    if (rows.empty() || rows[0][0].value_or("0") != "1") {
      why = std::string(Kind()) +
            ": another run is starting a migration in this database (waited " + seconds +
            " s, --lock-timeout); try again when it has begun";
      return false;
    }
    recordsLock_ = name;
    return true;
  }

  // --- rows ---------------------------------------------------------------

  bool Prepare(const TablePlan& plan, std::string& why) override {
    plan_ = plan;
    keys_.clear();
    for (const std::string& k : plan.key) {
      const MyColumn* c = ByName(k);
      if (c == nullptr) {
        why = "the key column " + Quote(k) + " was not described";
        return false;
      }
      keys_.push_back(*c);
    }
    const std::string t = Qualified(plan.schema, plan.table) + " AS q";
    std::string keys;
    for (std::size_t i = 0; i < keys_.size(); ++i)
      keys += (i ? ", q." : "q.") + Quote(keys_[i].name);
    const std::string select = "SELECT " + keys + ", q." + Quote(plan.column) +
                               (plan.readTarget ? ", q." + Quote(plan.into) : "") + " FROM " + t;
    const std::string order = " ORDER BY " + keys;
    readFirst_ = select + order + " LIMIT ?";
    readAfter_ = select + " WHERE " + Bound(">", ">") + order + " LIMIT ?";
    range_ = Bound(">", ">=") + " AND " + Bound("<", "<=");
    readBack_ =
        "SELECT " + keys + ", q." + Quote(plan.into) + " FROM " + t + " WHERE " + range_ + order;
    reads_.clear();
    writes_.clear();
    back_.reset();
    // Each row binds its key and value, the header row too, and the range
    // each key column up to every column of the key (BindBound), twice.
    const std::size_t k = keys_.size();
    statementRows_ = std::min(kStatementRows, (kMaxPlaceholders - k * (k + 1)) / (k + 1) - 1);
    return true;
  }

  bool ReadRange(const RowKey* after, std::size_t limit, std::vector<Row>& rows, std::size_t& count,
                 std::string& why, std::size_t every,
                 const std::function<void(std::size_t)>& onRows) override {
    const std::string sql =
        (after == nullptr ? readFirst_ : readAfter_) + (writeTxn_ ? " FOR UPDATE" : "");
    std::unique_ptr<MariadbStatement>& s = reads_[sql];
    if (s == nullptr && !PrepareStatement(sql, s, why)) return false;
    MariadbParams params;
    if (after != nullptr && !BindBound(params, *after, why)) return false;
    const std::string limitText = std::to_string(limit);
    params.Integer(limitText, true);
    count = 0;
    if (!s->Execute(params)) return Fail(*s, "reading the table", why);
    const std::size_t nkeys = keys_.size();
    for (;;) {
      bool more = false;
      if (!Next(*s, more, "reading the table", why)) return false;
      if (!more) break;
      if (rows.size() <= count) rows.emplace_back();
      Row& row = rows[count++];
      row.key.resize(nkeys);
      for (std::size_t k = 0; k < nkeys; ++k) ReadKey(*s, static_cast<unsigned>(k), row.key[k]);
      row.write = false;
      row.newValue.clear();
      const auto v = static_cast<unsigned>(nkeys);
      row.null = s->IsNull(v);
      row.blob = plan_.rawSource;
      row.value.assign(s->Data(v), s->Data(v) + (row.null ? 0 : s->Length(v)));
      if (plan_.readTarget) {
        row.targetNull = s->IsNull(v + 1);
        row.target.assign(s->Data(v + 1), s->Data(v + 1) + (row.targetNull ? 0 : s->Length(v + 1)));
      }
      if (count % every == 0) onRows(count);
    }
    s->Wipe();
    s->Done();
    return true;
  }

  bool Write(const std::vector<Row>& rows, std::size_t begin, std::size_t end,
             std::vector<WrittenRow>& back, bool& complete, std::string& why) override {
    back.clear();
    complete = false;
    std::vector<std::size_t> sent;
    for (std::size_t i = begin; i < end; ++i) {
      if (rows[i].write) sent.push_back(i);
    }
    for (std::size_t from = 0; from < sent.size(); from += statementRows_) {
      const std::size_t to = std::min(sent.size(), from + statementRows_);
      if (!WriteRun(rows, sent, from, to, back, why)) return false;
    }
    return true;
  }

  // --- our own SQL ---------------------------------------------------------

  bool Execute(const std::string& sql, const Params& params, std::vector<TextRow>* result,
               std::string& why) override {
    MariadbStatement s(conn_.get());
    if (!s.Prepare(sql)) return Fail(s, "the state table", why);
    MariadbParams bound;
    for (const auto& p : params) {
      if (p) {
        bound.Text(p->data(), p->size());
      } else {
        bound.Null();
      }
    }
    if (!s.Execute(bound)) return Fail(s, "the state table", why);
    for (;;) {
      bool row = false;
      if (!s.Fetch(row)) return Fail(s, "the state table", why);
      if (!row) break;
      if (result == nullptr) continue;
      TextRow out;
      for (unsigned c = 0; c < s.Columns(); ++c) {
        if (s.IsNull(c)) {
          out.emplace_back(std::nullopt);
        } else {
          out.emplace_back(std::string(s.Data(c), s.Length(c)));
        }
      }
      result->push_back(std::move(out));
    }
    s.Done();
    return true;
  }

  bool TableExists(const std::string& schema, const std::string& name, bool& exists,
                   std::string& why) override {
    TextRow hit;
    if (!FindTable(schema, name, hit, why)) return false;
    exists = !hit.empty();
    return true;
  }

  // The URL's database: --status shows its records (--state-schema another's).
  bool SchemasWith(const std::string& name, std::vector<std::string>& schemas,
                   std::string& why) override {
    bool exists = false;
    if (!TableExists(database_, name, exists, why)) return false;
    if (exists) schemas.push_back(database_);
    return true;
  }

  // A state table that is not InnoDB would keep the record outside the
  // batch's transaction; a trigger on it would see every record.
  bool CheckStateTable(const std::string& schema, const std::string& name,
                       std::string& why) override {
    TextRow hit;
    if (!FindTable(schema, name, hit, why)) return false;
    if (hit.empty()) return true;
    std::vector<TextRow> triggers;
    if (!Execute("SELECT count(*) FROM information_schema.TRIGGERS WHERE EVENT_OBJECT_SCHEMA = ? "
                 "AND EVENT_OBJECT_TABLE = ?",
                 {schema, name}, &triggers, why))
      return false;
    std::string wrong;
    if (hit[2].value_or("") != "BASE TABLE") {
      wrong = "is not a plain table";
    } else if (hit[3].value_or("") != "InnoDB") {
      wrong = "is not an InnoDB table, so its records would not be kept with the batches";
    } else if (!triggers.empty() && triggers[0][0].value_or("0") != "0") {
      wrong = "has triggers";
    }
    if (wrong.empty()) return true;
    why = "the state table " + Qualified(schema, name) + " " + wrong +
          ": it cannot be trusted with the record; drop it, or keep the record in another "
          "database with --state-schema";
    return false;
  }

  // --- the trigger of --online ------------------------------------------

  // MariaDB's triggers take one event each: the second is named _insert.
  // Replaced in one statement each, so that no write falls between two.
  // Bytes are compared: in the column's collation 'A' = 'a'.
  bool CreateOnlineTrigger(const TablePlan& plan, const std::string& name,
                           std::string& why) override {
    const std::string t = Qualified(plan.schema, plan.table);
    const std::string c = Quote(plan.column), w = Quote(plan.into);
    return Command("CREATE OR REPLACE TRIGGER " + Qualified(plan.schema, name) +
                       " BEFORE UPDATE ON " + t + " FOR EACH ROW IF NOT (CAST(NEW." + c +
                       " AS BINARY) <=> CAST(OLD." + c + " AS BINARY)) THEN SET NEW." + w +
                       " = NULL; END IF",
                   why) &&
           Command("CREATE OR REPLACE TRIGGER " + Qualified(plan.schema, name + "_insert") +
                       " BEFORE INSERT ON " + t + " FOR EACH ROW IF NEW." + c +
                       " IS NOT NULL THEN SET NEW." + w + " = NULL; END IF",
                   why);
  }

  bool DropOnlineTrigger(const TablePlan& plan, const std::string& name, bool& existed,
                         std::string& why) override {
    std::vector<TextRow> rows;
    if (!Execute("SELECT TRIGGER_NAME FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = ? "
                 "AND TRIGGER_NAME IN (?, ?)",
                 {plan.schema, name, name + "_insert"}, &rows, why))
      return false;
    existed = !rows.empty();
    return Command("DROP TRIGGER IF EXISTS " + Qualified(plan.schema, name), why) &&
           Command("DROP TRIGGER IF EXISTS " + Qualified(plan.schema, name + "_insert"), why);
  }

 private:
  struct MyColumn {
    std::string name, dataType;
    KeyBind bind = KeyBind::Text;
    bool keyable = false, isUnsigned = false, binary = false;
  };

  long LockSeconds() const { return std::max(1L, (lockTimeoutMs_ + 999L) / 1000L); }

  const MyColumn* ByName(const std::string& name) const {
    for (const MyColumn& c : columns_) {
      if (c.name == name) return &c;
    }
    return nullptr;
  }

  // The catalog's schema, name, type and engine of schema.table, or of the
  // only table so named in another case; hit left empty when there is none.
  bool FindTable(const std::string& schema, const std::string& table, TextRow& hit,
                 std::string& why) {
    std::vector<TextRow> rows;
    if (!Execute("SELECT TABLE_SCHEMA, TABLE_NAME, TABLE_TYPE, ENGINE FROM "
                 "information_schema.TABLES WHERE TABLE_SCHEMA = ? AND TABLE_NAME = ?",
                 {schema, table}, &rows, why))
      return false;
    const TextRow* found = Pick(rows, schema, table);
    hit = found == nullptr ? TextRow{} : *found;
    return true;
  }

  // The row of a catalog query that names exactly schema.table, else the
  // only one that does in another case.
  static const TextRow* Pick(const std::vector<TextRow>& rows, const std::string& schema,
                             const std::string& table) {
    const TextRow* folded = nullptr;
    std::size_t matches = 0;
    for (const TextRow& r : rows) {
      if (r[0].value_or("") == schema && r[1].value_or("") == table) return &r;
      if (SameFolded(r[0].value_or(""), schema) && SameFolded(r[1].value_or(""), table)) {
        folded = &r;
        ++matches;
      }
    }
    return matches == 1 ? folded : nullptr;
  }

  // The rows after a key (op ">", last ">"), or from it (last ">="): for
  // (a, b), a > ? OR (a = ? AND b > ?), which the server reads as a range of
  // the index where a row comparison would be a scan. Its parameters are
  // bound by BindBound, in the same order.
  std::string Bound(const char* op, const char* last) const {
    std::string out;
    const std::size_t n = keys_.size();
    for (std::size_t i = 0; i < n; ++i) {
      std::string term;
      for (std::size_t j = 0; j < i; ++j) term += "q." + Quote(keys_[j].name) + " = ? AND ";
      term += "q." + Quote(keys_[i].name) + " " + (i + 1 == n ? last : op) + " ?";
      out += (i == 0 ? "(" : " OR (") + term + ")";
    }
    return n == 1 ? out : "(" + out + ")";
  }

  bool BindBound(MariadbParams& params, const RowKey& key, std::string& why) const {
    for (std::size_t i = 0; i < keys_.size(); ++i) {
      for (std::size_t j = 0; j <= i; ++j) {
        if (!BindKey(params, j, key[j], why)) return false;
      }
    }
    return true;
  }

  bool BindKey(MariadbParams& params, std::size_t k, const KeyCell& cell, std::string& why) const {
    switch (keys_[k].bind) {
      case KeyBind::Integer:
        if (params.Integer(cell.bytes, keys_[k].isUnsigned)) return true;
        why = "the key " + ShowKey(RowKey{cell}) + " of " + Quote(keys_[k].name) +
              " is not an integer";
        return false;
      case KeyBind::Bytes:
        params.Bytes(cell.bytes.data(), cell.bytes.size());
        return true;
      case KeyBind::Text:
        params.Text(cell.bytes.data(), cell.bytes.size());
        return true;
    }
    return false;
  }

  void ReadKey(const MariadbStatement& s, unsigned c, KeyCell& cell) const {
    switch (keys_[c].bind) {
      case KeyBind::Integer:
        cell.kind = KeyCell::Kind::Integer;
        break;
      case KeyBind::Bytes:
        cell.kind = KeyCell::Kind::Blob;
        break;
      case KeyBind::Text:
        cell.kind = KeyCell::Kind::Text;
        break;
    }
    cell.bytes.assign(s.Data(c), s.Length(c));
  }

  // The UPDATE of n rows: their keys and new values joined to the table in
  // the range of their keys. The table is read first, by that range, so
  // that the server updates the rows as it finds them (joined the other
  // way it collects them first, at twice the cost). The server sizes the
  // joined columns by their first row: that row is a header, of the longest
  // values, and joins nothing (qx_row = 0).
  std::string WriteSql(std::size_t n) const {
    std::string header = "SELECT ", row = "(";
    for (std::size_t k = 0; k < keys_.size(); ++k) {
      header += "? AS qx_k" + std::to_string(k) + ", ";
      row += "?, ";
    }
    header += "? AS qx_n, 0 AS qx_row";
    row += "?, 1)";
    std::string values = header;
    for (std::size_t i = 0; i < n; ++i) values += (i == 0 ? " UNION ALL VALUES " : ", ") + row;
    std::string on;
    for (std::size_t k = 0; k < keys_.size(); ++k) {
      const std::string column = "q." + Quote(keys_[k].name);
      // Text keys are compared as the bytes they were read as: no
      // collation, no padding, makes two keys one.
      const std::string mine = keys_[k].bind == KeyBind::Text
                                   ? "CAST(CONVERT(" + column + " USING utf8mb4) AS BINARY)"
                                   : column;
      on += std::string("v.qx_k") + std::to_string(k) + " = " + mine + " AND ";
    }
    return "UPDATE " + Qualified(plan_.schema, plan_.table) + " AS q STRAIGHT_JOIN (" + values +
           ") AS v ON " + on + "v.qx_row = 1 SET q." + Quote(plan_.into) + " = v.qx_n WHERE " +
           range_;
  }

  // A key or a new value, bound as the write binds it.
  bool BindWritten(MariadbParams& params, std::size_t k, const KeyCell& cell,
                   std::string& why) const {
    if (keys_[k].bind != KeyBind::Text) return BindKey(params, k, cell, why);
    params.Bytes(cell.bytes.data(), cell.bytes.size());
    return true;
  }
  void BindNew(MariadbParams& params, const SecretBytes& value) const {
    if (plan_.rawTarget) {
      params.Bytes(value.data(), value.size());
    } else {
      params.Text(value.data(), value.size());
    }
  }

  bool WriteRun(const std::vector<Row>& rows, const std::vector<std::size_t>& sent,
                std::size_t from, std::size_t to, std::vector<WrittenRow>& back, std::string& why) {
    const std::size_t n = to - from;
    std::unique_ptr<MariadbStatement>& s = writes_[n];
    if (writes_.size() > 4) {
      // Only the last run of a table is shorter: keep the full one.
      for (auto it = writes_.begin(); it != writes_.end();) {
        it = it->first == statementRows_ || it->first == n ? std::next(it) : writes_.erase(it);
      }
    }
    if (s == nullptr && !PrepareStatement(WriteSql(n), s, why)) return false;
    // The header: for each column the longest of the rows.
    std::vector<std::size_t> longest(keys_.size() + 1, sent[from]);
    for (std::size_t i = from; i < to; ++i) {
      const Row& row = rows[sent[i]];
      for (std::size_t k = 0; k < keys_.size(); ++k) {
        if (row.key[k].bytes.size() > rows[longest[k]].key[k].bytes.size()) longest[k] = sent[i];
      }
      if (row.newValue.size() > rows[longest.back()].newValue.size()) longest.back() = sent[i];
    }
    MariadbParams params;
    for (std::size_t k = 0; k < keys_.size(); ++k) {
      if (!BindWritten(params, k, rows[longest[k]].key[k], why)) return false;
    }
    BindNew(params, rows[longest.back()].newValue);
    for (std::size_t i = from; i < to; ++i) {
      const Row& row = rows[sent[i]];
      for (std::size_t k = 0; k < keys_.size(); ++k) {
        if (!BindWritten(params, k, row.key[k], why)) return false;
      }
      BindNew(params, row.newValue);
    }
    const RowKey& lo = rows[sent[from]].key;
    const RowKey& hi = rows[sent[to - 1]].key;
    if (!BindBound(params, lo, why) || !BindBound(params, hi, why)) return false;
    if (!s->Execute(params)) return Fail(*s, "writing the new values", why);
    // Rows found, not rows changed: the connection has CLIENT_FOUND_ROWS.
    const std::uint64_t found = s->AffectedRows();
    if (found != n) {
      why = std::string(Kind()) + ": " + std::to_string(n - std::min<std::uint64_t>(found, n)) +
            " of the rows from " + KeyName(plan_.key) + " " + ShowKey(lo) +
            " were not found again while writing";
      return false;
    }
    return ReadBack(rows, sent, from, to, lo, hi, back, why);
  }

  // The rows written, as the table now holds them: the key range read again
  // in this transaction, and the rows of it that were sent picked out in
  // key order (the others are not this run's: an application may have
  // inserted them since).
  bool ReadBack(const std::vector<Row>& rows, const std::vector<std::size_t>& sent,
                std::size_t from, std::size_t to, const RowKey& lo, const RowKey& hi,
                std::vector<WrittenRow>& back, std::string& why) {
    if (back_ == nullptr && !PrepareStatement(readBack_, back_, why)) return false;
    MariadbParams params;
    if (!BindBound(params, lo, why) || !BindBound(params, hi, why)) return false;
    if (!back_->Execute(params)) return Fail(*back_, "reading back the new values", why);
    const std::size_t nkeys = keys_.size();
    std::size_t next = from;
    WrittenRow w;
    for (;;) {
      bool more = false;
      if (!Next(*back_, more, "reading back the new values", why)) return false;
      if (!more) break;
      w.key.resize(nkeys);
      for (std::size_t k = 0; k < nkeys; ++k) ReadKey(*back_, static_cast<unsigned>(k), w.key[k]);
      if (next == to || w.key != rows[sent[next]].key) continue;
      ++next;
      const auto v = static_cast<unsigned>(nkeys);
      w.null = back_->IsNull(v);
      w.blob = plan_.rawTarget;
      w.value.assign(back_->Data(v), back_->Data(v) + (w.null ? 0 : back_->Length(v)));
      back.push_back(w);
    }
    Wipe(w.value.data(), w.value.size());
    back_->Wipe();
    back_->Done();
    return true;
  }

  bool PrepareStatement(const std::string& sql, std::unique_ptr<MariadbStatement>& s,
                        std::string& why) {
    s = std::make_unique<MariadbStatement>(conn_.get());
    if (s->Prepare(sql)) return true;
    Fail(*s, "preparing a statement", why);
    s.reset();
    return false;
  }

  // The next row of s, or its end; on a failure the reason, and s emptied.
  bool Next(MariadbStatement& s, bool& more, const std::string& what, std::string& why) {
    if (s.Fetch(more)) return true;
    Fail(s, what, why);
    s.Wipe();
    s.Done();
    return false;
  }

  bool Fail(const MariadbStatement& s, const std::string& what, std::string& why) {
    why = Message(s.ErrorCode(), s.ErrorText(), what);
    return false;
  }

  bool Command(const std::string& sql, std::string& why) {
    if (mysql_real_query(conn_.get(), sql.data(), static_cast<unsigned long>(sql.size())) != 0) {
      why =
          Message(mysql_errno(conn_.get()), mysql_error(conn_.get()), sql.substr(0, sql.find(' ')));
      return false;
    }
    // A statement with a result (none of ours) would block the next.
    if (MYSQL_RES* r = mysql_store_result(conn_.get())) mysql_free_result(r);
    return true;
  }

  void ReleaseRecords() {
    if (recordsLock_.empty()) return;
    std::string ignored;
    Execute("DO RELEASE_LOCK(?)", {recordsLock_}, nullptr, ignored);
    recordsLock_.clear();
  }

  // The server's message, without the values of a row it may quote.
  std::string Message(unsigned code, const std::string& text, const std::string& what) {
    retryable_ = code == ER_LOCK_DEADLOCK;
    const std::string kind = Kind();
    if (code == ER_LOCK_WAIT_TIMEOUT) {
      return kind + ": the rows are locked by another session (waited " +
             std::to_string(LockSeconds()) + " s, --lock-timeout) while " + what;
    }
    if (code == CR_SERVER_LOST || code == CR_SERVER_GONE_ERROR) {
      return kind + ": the connection to the server was lost while " + what + " (" +
             MariadbMessage(text) + ")";
    }
    std::string m = MariadbMessage(text);
    for (unsigned q : kQuotesValues) {
      if (code == q) m = CutQuoted(m);
    }
    return kind + ": " + m + " (" + what + ")";
  }

  Connection conn_;
  int lockTimeoutMs_;
  bool mariadb_ = true;
  std::string database_;
  std::vector<MyColumn> columns_, keys_;
  TablePlan plan_;
  std::string readFirst_, readAfter_, readBack_, range_;
  std::map<std::string, std::unique_ptr<MariadbStatement>> reads_;
  std::map<std::size_t, std::unique_ptr<MariadbStatement>> writes_;
  std::unique_ptr<MariadbStatement> back_;
  std::size_t statementRows_ = kStatementRows;
  std::string recordsLock_;  // the GET_LOCK held, until the transaction ends
  bool writeTxn_ = false, retryable_ = false;
};

}  // namespace

std::string MariadbRecordsLock(const std::string& database) {
  // At most 64 characters, as MySQL allows: a longer name by its hash.
  constexpr std::size_t kMost = 64;
  static const char kPrefix[] = "qxencode_migrations:";
  constexpr std::size_t kPrefixLength = sizeof kPrefix - 1;
  if (kPrefixLength + database.size() <= kMost) return kPrefix + database;
  unsigned char hash[(kMost - kPrefixLength) / 2];
  crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(database.data()),
                     database.size(), nullptr, 0);
  static const char kHex[] = "0123456789abcdef";
  std::string name = kPrefix;
  for (unsigned char b : hash) {
    name += kHex[b >> 4];
    name += kHex[b & 15];
  }
  return name;
}

std::string QuoteMariadbIdentifier(const std::string& name) { return QuoteIdentifier(name, '`'); }

bool MariadbClaimsUrl(const std::string& url) { return MariadbClaims(url); }

OpenStatus OpenMariadb(const std::string& url, const OpenOptions& options,
                       std::unique_ptr<Dialect>& db, std::string& why) {
  MariadbUrl u;
  if (!ParseMariadbUrl(url, u, why)) return OpenStatus::Usage;
  Connection conn;
  if (const OpenStatus status = ConnectMariadb(u, conn, why); status != OpenStatus::Ok)
    return status;
  auto out = std::make_unique<MariadbDialect>(std::move(conn), options.lockTimeoutMs);
  if (!out->Setup(why)) return OpenStatus::Failed;
  db = std::move(out);
  return OpenStatus::Ok;
}

}  // namespace qxencode
