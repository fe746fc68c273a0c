#include "db/postgres_dialect.h"

#include <libpq-fe.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "db/commit_hook.h"
#include "report/messages.h"

namespace qxencode {

namespace {

struct Finish {
  void operator()(PGconn* c) const { PQfinish(c); }
};
struct Clear {
  void operator()(PGresult* r) const { PQclear(r); }
};
struct FreeMem {
  void operator()(char* p) const { PQfreemem(p); }
};
struct FreeOptions {
  void operator()(PQconninfoOption* o) const { PQconninfoFree(o); }
};
using Connection = std::unique_ptr<PGconn, Finish>;
using Result = std::unique_ptr<PGresult, Clear>;

// One line, without a trailing break, and never a password that reached us.
std::string Clean(const char* message, const std::string& password) {
  std::string m = message == nullptr ? "" : message;
  // A DETAIL may quote a row's values.
  const std::size_t detail = m.find("\nDETAIL:");
  if (detail != std::string::npos) m.erase(detail);
  while (!m.empty() && (m.back() == '\n' || m.back() == ' ')) m.pop_back();
  if (!password.empty()) {
    for (std::size_t at = m.find(password); at != std::string::npos; at = m.find(password, at)) {
      m.replace(at, password.size(), "***");
    }
  }
  for (char& c : m) {
    if (c == '\n') c = ' ';
  }
  return m;
}

// An element of an array literal, in double quotes with \ and " escaped.
template <typename Out>
void AppendElement(Out& out, const char* p, std::size_t n) {
  out.push_back('"');
  for (std::size_t i = 0; i < n; ++i) {
    if (p[i] == '"' || p[i] == '\\') out.push_back('\\');
    out.push_back(p[i]);
  }
  out.push_back('"');
}

// A 32-bit word of a binary parameter, in network order.
void AppendWord(SecretBytes& out, std::uint32_t word) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<char>(word >> shift & 255));
}

std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

Oid ToOid(const std::optional<std::string>& s) {
  return static_cast<Oid>(std::strtoul(s.value_or("0").c_str(), nullptr, 10));
}

// The settings the connection needs whatever the server, role or PGOPTIONS
// set. Rows are found again by the text form of their key, and a run
// resumes after the key its record holds as text: floats with every digit,
// times with a numeric zone offset. Every name is qualified, so the search
// path holds only the catalog; hidden rows are an error, not left out.
constexpr const char* kSession[] = {
    "SET client_min_messages = warning",
    "SET search_path = pg_catalog, pg_temp",
    "SET default_transaction_isolation = 'read committed'",
    "SET idle_in_transaction_session_timeout = 0",
    "SET row_security = off",
    "SET extra_float_digits = 3",
    "SET DateStyle = ISO",
};

class PostgresDialect final : public Dialect {
 public:
  PostgresDialect(Connection c, int lockTimeoutMs)
      : conn_(std::move(c)), lockTimeoutMs_(lockTimeoutMs) {}

  const char* Kind() const override { return "PostgreSQL"; }

  // The search path as the role's own session resolves names, kept before
  // the session's own replaces it.
  bool Setup(std::string& why) {
    std::vector<TextRow> rows;
    if (!Execute("SELECT pg_catalog.unnest(pg_catalog.current_schemas(true))", {}, &rows, why))
      return false;
    for (const TextRow& r : rows) searchPath_.push_back(r[0].value_or(""));
    for (const char* sql : kSession) {
      if (!Command(sql, why)) return false;
    }
    return Command("SET lock_timeout = " + std::to_string(lockTimeoutMs_), why);
  }

  bool ResolveTable(const std::string& given, std::string& schema, std::string& table, bool& found,
                    std::string& why) override {
    std::vector<std::string> parts;
    if (given.find('.') != std::string::npos || given.rfind('"', 0) == 0) {
      // A qualified or quoted name, read by the server's own rules.
      std::vector<TextRow> rows;
      if (!Execute("SELECT pg_catalog.unnest(pg_catalog.parse_ident($1))", {given}, &rows, why))
        return false;
      for (const TextRow& r : rows) parts.push_back(r[0].value_or(""));
    } else {
      parts.push_back(given);
    }
    if (parts.empty() || parts.size() > 2) {
      why = "--table takes TABLE or SCHEMA.TABLE";
      return false;
    }
    std::vector<TextRow> rows;
    if (parts.size() == 2) {
      if (!Execute("SELECT n.nspname, c.relname, c.relkind FROM pg_catalog.pg_class c JOIN "
                   "pg_catalog.pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname = $1 AND "
                   "c.relname = $2",
                   {parts[0], parts[1]}, &rows, why))
        return false;
    } else {
      // The first schema of the path that holds a relation of this name.
      std::string path = "{";
      for (const std::string& s : searchPath_) {
        if (path.size() > 1) path += ',';
        AppendElement(path, s.data(), s.size());
      }
      path += '}';
      if (!Execute("SELECT n.nspname, c.relname, c.relkind FROM pg_catalog.pg_class c JOIN "
                   "pg_catalog.pg_namespace n ON n.oid = c.relnamespace WHERE c.relname = $1 AND "
                   "n.nspname = ANY ($2::text[]) ORDER BY pg_catalog.array_position($2::text[], "
                   "n.nspname::text) LIMIT 1",
                   {parts[0], path}, &rows, why))
        return false;
    }
    const std::string kind = rows.empty() ? "" : rows[0][2].value_or("");
    found = kind == "r" || kind == "p";
    if (found) {
      schema = rows[0][0].value_or("");
      table = rows[0][1].value_or("");
    }
    return true;
  }

  bool DescribeTable(const std::string& schema, const std::string& table, TableFacts& facts,
                     std::string& why) override {
    std::vector<TextRow> rows;
    if (!ReadColumns(
            schema, table,
            "SELECT a.attname, a.attnum, a.atttypid, t.typarray, t.typname, t.typcategory, "
            "a.attnotnull, a.attcollation, a.atttypmod, pg_catalog.format_type(a.atttypid, "
            "a.atttypmod), c.oid FROM pg_catalog.pg_attribute a JOIN pg_catalog.pg_type t "
            "ON t.oid = a.atttypid JOIN pg_catalog.pg_class c ON c.oid = a.attrelid JOIN "
            "pg_catalog.pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname = $1 AND "
            "c.relname = $2 AND a.attnum > 0 AND NOT a.attisdropped ORDER BY a.attnum",
            {schema, table}, facts, rows, why))
      return false;
    columns_.clear();
    std::string oid;
    for (const TextRow& r : rows) {
      ColumnFacts c;
      c.name = r[0].value_or("");
      const std::string typeName = r[4].value_or("");
      c.holdsText = r[5].value_or("X") == "S";
      c.holdsBytes = typeName == "bytea";
      c.notNull = r[6].value_or("f") == "t";
      c.pads = typeName == "bpchar";
      const long typmod = std::strtol(r[8].value_or("-1").c_str(), nullptr, 10);
      // varchar(n) and char(n) keep n + 4 in atttypmod (the varlena header).
      if ((typeName == "varchar" || typeName == "bpchar") && typmod > 4) c.capacity = typmod - 4;
      c.type = r[9].value_or(typeName);
      facts.columns.push_back(c);
      columns_.push_back({c.name, r[1].value_or(""), ToOid(r[2]), ToOid(r[3]), r[7].value_or("0")});
      oid = r[10].value_or("");
    }
    rows.clear();
    if (!Execute("SELECT i.indkey::text, i.indisprimary, i.indnkeyatts, i.indcollation::text FROM "
                 "pg_catalog.pg_index i WHERE i.indrelid = $1 AND i.indisunique AND i.indpred IS "
                 "NULL AND i.indexprs IS NULL",
                 {oid}, &rows, why))
      return false;
    for (const TextRow& r : rows) {
      const std::vector<std::string> numbers = Words(r[0].value_or(""));
      const std::vector<std::string> collations = Words(r[3].value_or(""));
      const auto keys = static_cast<std::size_t>(std::atoi(r[2].value_or("0").c_str()));
      std::vector<std::string> names;
      // Rows are found again with the columns' own equality: an index in
      // another collation may be unique where that equality is not.
      bool usable = keys > 0 && keys <= numbers.size() && keys <= collations.size();
      for (std::size_t k = 0; usable && k < keys; ++k) {
        const PgColumn* c = ByNumber(numbers[k]);
        usable = c != nullptr && c->collation == collations[k];
        if (usable) names.push_back(c->name);
      }
      if (!usable) continue;
      if (r[1].value_or("f") == "t") MarkPrimaryKey(names, facts);
      facts.uniqueKeys.push_back(names);
    }
    return true;
  }

  bool SameName(const std::string& a, const std::string& b) const override { return a == b; }
  const char* TextType() const override { return "text"; }
  const char* BytesType() const override { return "bytea"; }
  std::string Quote(const std::string& name) const override {
    std::unique_ptr<char, FreeMem> q(PQescapeIdentifier(conn_.get(), name.data(), name.size()));
    return q == nullptr ? "\"?\"" : std::string(q.get());
  }
  bool SchemaQualifies() const override { return true; }
  std::string Param(int i) const override { return "$" + std::to_string(i); }
  std::string ByteLength(const std::string& c) const override {
    return "pg_catalog.octet_length(" + c + ")";
  }
  const char* LockClause() const override { return " FOR UPDATE"; }

  bool Begin(bool write, std::string& why) override {
    writeTxn_ = write;
    scanOpen_ = false;   // a cursor ends with its transaction
    retryable_ = false;  // of this transaction's failure only
    return Command(write ? "BEGIN" : "BEGIN READ ONLY", why);
  }

  bool Commit(std::string& why) override {
    if (PQsendQuery(conn_.get(), "COMMIT") == 0) {
      why = "PostgreSQL: " + Clean(PQerrorMessage(conn_.get()), {});
      return false;
    }
    CommitSent();
    bool ok = true;
    while (PGresult* raw = PQgetResult(conn_.get())) {
      Result res(raw);
      if (PQresultStatus(raw) != PGRES_COMMAND_OK) {
        ok = false;
        why = Message(raw, "committing");
      }
    }
    if (ok && PQstatus(conn_.get()) != CONNECTION_OK) {
      ok = false;
      why = "PostgreSQL: the connection was lost while committing: " +
            Clean(PQerrorMessage(conn_.get()), {});
    }
    return ok;
  }

  void Rollback() override {
    if (PQtransactionStatus(conn_.get()) != PQTRANS_IDLE) {
      std::string ignored;
      Command("ROLLBACK", ignored);
    }
  }

  bool Retryable() const override { return retryable_; }

  // An advisory lock belongs to its database.
  bool LockRecords(const std::string&, std::string& why) override {
    // Two CREATE TABLE IF NOT EXISTS at once can both try to create it.
    return Execute("SELECT pg_catalog.pg_advisory_xact_lock(pg_catalog.hashtext($1))",
                   {"qxencode_migrations"}, nullptr, why);
  }

  bool Prepare(const TablePlan& plan, std::string& why) override {
    plan_ = plan;
    keyTypes_.clear();
    keyArrays_.clear();
    const PgColumn* into = ByName(plan.into);
    if (into == nullptr || into->array == 0) {
      why = "the written column has a type without an array type";
      return false;
    }
    targetArray_ = into->array;
    // text, varchar, bytea: their binary form is the value's bytes.
    binaryElement_ = into->type == 25 || into->type == 1043 || into->type == 17 ? into->type : 0;
    const std::string t = Qualified(plan.schema, plan.table);
    std::string keys, texts, after, unnest, names, match, lo, hi;
    const int n = static_cast<int>(plan.key.size());
    for (int i = 0; i < n; ++i) {
      const PgColumn* k = ByName(plan.key[static_cast<std::size_t>(i)]);
      if (k == nullptr || k->array == 0) {
        why = "the key has a type without an array type";
        return false;
      }
      keyTypes_.push_back(k->type);
      keyArrays_.push_back(k->array);
      const std::string sep = i == 0 ? "" : ", ";
      // Qualified, so that ORDER BY names the column and not the text of
      // the key selected (which sorts differently).
      const std::string qk = "q." + Quote(k->name);
      const std::string v = "qx_k" + std::to_string(i);
      keys += sep + qk;
      texts += sep + qk + "::pg_catalog.text";
      after += sep + Param(i + 2);
      unnest += "pg_catalog.unnest(" + Param(i + 1) + "), ";
      names += v + ", ";
      match += (i == 0 ? "" : " AND ") + qk + " = v." + v;
      lo += sep + Param(n + i + 2);
      hi += sep + Param(2 * n + i + 2);
    }
    const std::string w = Quote(plan.into);
    const std::string select = "SELECT " + texts + ", q." + Quote(plan.column) +
                               (plan.readTarget ? ", q." + w : "") + " FROM " + t + " AS q";
    scan_ = "DECLARE qx_scan NO SCROLL CURSOR FOR " + select;
    readFirst_ = select + " ORDER BY " + keys + " LIMIT $1";
    readAfter_ = select + " WHERE (" + keys + ") > (" + after + ") ORDER BY " + keys + " LIMIT $1";
    // ROWS FROM: the arrays side by side, element by element, numbered.
    // Each row written comes back with its number, and whether it holds the
    // bytes sent (text compared in "C", whatever the column's collation).
    // The key range of the rows sent lets the server join them with one
    // scan of the index instead of a search for every row.
    const std::string same =
        plan.rawTarget ? "q." + w + " = v.qx_n" : "q." + w + " COLLATE pg_catalog.\"C\" = v.qx_n";
    write_ = "UPDATE " + t + " AS q SET " + w + " = v.qx_n FROM ROWS FROM (" + unnest +
             "pg_catalog.unnest(" + Param(n + 1) + ")) WITH ORDINALITY AS v(" + names +
             "qx_n, qx_i) WHERE " + match + " AND (" + keys + ") >= (" + lo + ") AND (" + keys +
             ") <= (" + hi + ") RETURNING v.qx_i, coalesce(" + same + ", false)";
    return true;
  }

  bool ReadRange(const RowKey* after, std::size_t limit, std::vector<Row>& rows, std::size_t& count,
                 std::string& why, std::size_t, const std::function<void(std::size_t)>&) override {
    std::string sql = after == nullptr ? readFirst_ : readAfter_;
    if (writeTxn_) sql += " FOR UPDATE";
    const std::string limitText = std::to_string(limit);
    std::vector<const char*> values{limitText.c_str()};
    std::vector<Oid> types{20 /* int8 */};
    for (std::size_t i = 0; after != nullptr && i < after->size(); ++i) {
      values.push_back((*after)[i].bytes.c_str());
      types.push_back(keyTypes_[i]);
    }
    // Binary results: text arrives as its bytes, bytea as its bytes.
    Result res(PQexecParams(conn_.get(), sql.c_str(), static_cast<int>(values.size()), types.data(),
                            values.data(), nullptr, nullptr, 1));
    return TakeRows(res.get(), rows, count, why);
  }

  // A seek for every range walks the index, whose entries after a migration
  // point at a dead version of each row too: the closing check reads the
  // table straight through instead.
  bool Scans() const override { return true; }
  bool ScanNext(std::size_t limit, std::vector<Row>& rows, std::size_t& count,
                std::string& why) override {
    if (!scanOpen_) {
      if (!Command(scan_, why)) return false;
      scanOpen_ = true;
    }
    const std::string fetch = "FETCH FORWARD " + std::to_string(limit) + " FROM qx_scan";
    // Binary, as for a range: the format of a FETCH is the one it asks for.
    Result res(PQexecParams(conn_.get(), fetch.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 1));
    return TakeRows(res.get(), rows, count, why);
  }

  // The rows of a read into rows[0, count), and its values wiped.
  bool TakeRows(PGresult* res, std::vector<Row>& rows, std::size_t& count, std::string& why) {
    if (PQresultStatus(res) != PGRES_TUPLES_OK) {
      why = Message(res, "reading the table");
      return false;
    }
    const int keys = static_cast<int>(plan_.key.size());
    count = static_cast<std::size_t>(PQntuples(res));
    if (rows.size() < count) rows.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
      const int n = static_cast<int>(i);
      Row& row = rows[i];
      row.key.resize(plan_.key.size());
      for (int k = 0; k < keys; ++k) {
        KeyCell& c = row.key[static_cast<std::size_t>(k)];
        c.kind = KeyCell::Kind::Text;
        c.bytes.assign(PQgetvalue(res, n, k), static_cast<std::size_t>(PQgetlength(res, n, k)));
      }
      row.null = PQgetisnull(res, n, keys) != 0;
      row.blob = plan_.rawSource;
      const char* p = PQgetvalue(res, n, keys);
      row.value.assign(p, p + PQgetlength(res, n, keys));
      if (plan_.readTarget) {
        row.targetNull = PQgetisnull(res, n, keys + 1) != 0;
        const char* t = PQgetvalue(res, n, keys + 1);
        row.target.assign(t, t + PQgetlength(res, n, keys + 1));
      }
      row.newValue.clear();
      row.write = false;
    }
    WipeValues(res, keys, PQnfields(res));
    return true;
  }

  bool Write(const std::vector<Row>& rows, std::size_t begin, std::size_t end,
             std::vector<WrittenRow>& back, bool& complete, std::string& why) override {
    back.clear();
    complete = false;
    const std::size_t nkeys = plan_.key.size();
    std::vector<std::string> keys(nkeys, "{");
    SecretBytes values;
    // The binary form of a one-dimensional array: dimensions, no NULL
    // flag, element type, its length and lower bound (patched below), then
    // each element's length and bytes; the server need not parse an array
    // literal of the batch's values then (a tenth of the write's time).
    if (binaryElement_ != 0) {
      for (std::uint32_t word : {1u, 0u, static_cast<std::uint32_t>(binaryElement_), 0u, 1u})
        AppendWord(values, word);
    } else {
      values.push_back('{');
    }
    std::size_t sent = 0;
    const Row* first = nullptr;
    const Row* last = nullptr;
    static const char kHex[] = "0123456789abcdef";
    for (std::size_t i = begin; i < end; ++i) {
      const Row& row = rows[i];
      if (!row.write) continue;
      if (first == nullptr) first = &row;
      last = &row;
      const char* sep = sent++ == 0 ? "" : ",";
      for (std::size_t k = 0; k < nkeys; ++k) {
        keys[k] += sep;
        AppendElement(keys[k], row.key[k].bytes.data(), row.key[k].bytes.size());
      }
      if (binaryElement_ != 0) {
        AppendWord(values, static_cast<std::uint32_t>(row.newValue.size()));
        Append(values, row.newValue.data(), row.newValue.size());
        continue;
      }
      if (*sep != '\0') values.push_back(',');
      // Escaped in place: the new values are secrets too.
      values.push_back('"');
      if (plan_.rawTarget) {
        // bytea's hex input form, its backslash escaped for the array.
        Append(values, "\\\\x", 3);
        for (char b : row.newValue) {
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
    if (sent == 0) return true;
    if (binaryElement_ != 0) {
      SecretBytes count;
      AppendWord(count, static_cast<std::uint32_t>(sent));
      std::copy(count.begin(), count.end(), values.begin() + 12);
    } else {
      values.push_back('}');
      values.push_back('\0');
    }
    std::vector<const char*> params;
    std::vector<Oid> types;
    for (std::size_t k = 0; k < nkeys; ++k) {
      keys[k] += '}';
      params.push_back(keys[k].c_str());
      types.push_back(keyArrays_[k]);
    }
    params.push_back(values.data());
    types.push_back(targetArray_);
    // Text but for the values, when binary.
    std::vector<int> lengths(nkeys * 3 + 1, 0), formats(nkeys * 3 + 1, 0);
    lengths[nkeys] = static_cast<int>(values.size());
    formats[nkeys] = binaryElement_ != 0 ? 1 : 0;
    // The rows were read in key order: the first and the last sent bound them.
    for (const Row* bound : {first, last}) {
      for (std::size_t k = 0; k < nkeys; ++k) {
        params.push_back(bound->key[k].bytes.c_str());
        types.push_back(keyTypes_[k]);
      }
    }
    Result res(PQexecParams(conn_.get(), write_.c_str(), static_cast<int>(params.size()),
                            types.data(), params.data(), lengths.data(), formats.data(), 1));
    if (PQresultStatus(res.get()) != PGRES_TUPLES_OK) {
      why = Message(res.get(), "writing the new values");
      return false;
    }
    const int n = PQntuples(res.get());
    back.resize(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
      WrittenRow& w = back[static_cast<std::size_t>(i)];
      // Binary: the number as 8 bytes in network order, the boolean as one.
      std::uint64_t number = 0;
      const auto* p = reinterpret_cast<const unsigned char*>(PQgetvalue(res.get(), i, 0));
      for (int b = 0; b < 8 && PQgetlength(res.get(), i, 0) == 8; ++b) number = number << 8 | p[b];
      w.sent = static_cast<std::size_t>(number) - 1;
      w.matched = PQgetlength(res.get(), i, 1) == 1 && *PQgetvalue(res.get(), i, 1) == 1;
    }
    return true;
  }

  bool Execute(const std::string& sql, const Params& params, std::vector<TextRow>* result,
               std::string& why) override {
    std::vector<const char*> values;
    for (const auto& p : params) values.push_back(p ? p->c_str() : nullptr);
    Result res(PQexecParams(conn_.get(), sql.c_str(), static_cast<int>(values.size()), nullptr,
                            values.data(), nullptr, nullptr, 0));
    const ExecStatusType status = PQresultStatus(res.get());
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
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

  bool TableExists(const std::string& schema, const std::string& name, bool& exists,
                   std::string& why) override {
    std::vector<TextRow> rows;
    if (!Execute("SELECT 1 FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = "
                 "c.relnamespace WHERE n.nspname = $1 AND c.relname = $2",
                 {schema, name}, &rows, why))
      return false;
    exists = !rows.empty();
    return true;
  }

  bool SchemasWith(const std::string& name, std::vector<std::string>& schemas,
                   std::string& why) override {
    std::vector<TextRow> rows;
    if (!Execute("SELECT n.nspname FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON "
                 "n.oid = c.relnamespace WHERE c.relname = $1 ORDER BY n.nspname",
                 {name}, &rows, why))
      return false;
    for (const TextRow& r : rows) schemas.push_back(r[0].value_or(""));
    return true;
  }

  // A table another role made where we look for ours (anyone could create
  // in public before PostgreSQL 15) would see every record, and its
  // triggers would run as us.
  bool CheckStateTable(const std::string& schema, const std::string& name,
                       std::string& why) override {
    std::vector<TextRow> rows;
    if (!Execute("SELECT c.relkind, pg_catalog.pg_get_userbyid(c.relowner), current_user, "
                 "c.relrowsecurity OR c.relforcerowsecurity OR EXISTS (SELECT 1 FROM "
                 "pg_catalog.pg_policy p WHERE p.polrelid = c.oid), EXISTS (SELECT 1 FROM "
                 "pg_catalog.pg_trigger t WHERE t.tgrelid = c.oid), EXISTS (SELECT 1 FROM "
                 "pg_catalog.pg_rewrite r WHERE r.ev_class = c.oid) FROM pg_catalog.pg_class c "
                 "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname = $1 "
                 "AND c.relname = $2",
                 {schema, name}, &rows, why))
      return false;
    if (rows.empty()) return true;
    const TextRow& r = rows[0];
    const std::string table = Qualified(schema, name);
    std::string wrong;
    if (r[0].value_or("") != "r") {
      wrong = "is not a plain table";
    } else if (r[1] != r[2]) {
      wrong = "is owned by " + Quote(r[1].value_or("")) + ", not by the current user";
    } else if (r[3].value_or("f") == "t") {
      wrong = "has row-level security";
    } else if (r[4].value_or("f") == "t") {
      wrong = "has triggers";
    } else if (r[5].value_or("f") == "t") {
      wrong = "has rules";
    }
    if (wrong.empty()) return true;
    why = "the state table " + table + " " + wrong +
          ": it cannot be trusted with the record; drop it, or keep the record in another "
          "schema with --state-schema";
    return false;
  }

  bool CreateOnlineTrigger(const TablePlan& plan, const std::string& name,
                           std::string& why) override {
    const std::string c = Quote(plan.column), w = Quote(plan.into);
    const std::string function = Qualified(plan.schema, name);
    const std::string body = "BEGIN IF TG_OP = 'INSERT' THEN IF NEW." + c +
                             " IS NOT NULL THEN NEW." + w + " := NULL; END IF; ELSIF NEW." + c +
                             " IS DISTINCT FROM OLD." + c + " THEN NEW." + w +
                             " := NULL; END IF; RETURN NEW; END";
    std::unique_ptr<char, FreeMem> literal(PQescapeLiteral(conn_.get(), body.data(), body.size()));
    if (literal == nullptr) {
      why = "PostgreSQL: " + Clean(PQerrorMessage(conn_.get()), {});
      return false;
    }
    const std::string table = Qualified(plan.schema, plan.table);
    return Command("CREATE OR REPLACE FUNCTION " + function +
                       "() RETURNS trigger LANGUAGE plpgsql SET search_path = pg_catalog, "
                       "pg_temp AS " +
                       literal.get(),
                   why) &&
           Command("DROP TRIGGER IF EXISTS " + Quote(name) + " ON " + table, why) &&
           Command("CREATE TRIGGER " + Quote(name) + " BEFORE INSERT OR UPDATE OF " + c + " ON " +
                       table + " FOR EACH ROW EXECUTE FUNCTION " + function + "()",
                   why);
  }

  bool DropOnlineTrigger(const TablePlan& plan, const std::string& name, bool& existed,
                         std::string& why) override {
    std::vector<TextRow> rows;
    if (!Execute("SELECT 1 FROM pg_catalog.pg_trigger t JOIN pg_catalog.pg_class c ON c.oid = "
                 "t.tgrelid JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace WHERE "
                 "n.nspname = $1 AND c.relname = $2 AND t.tgname = $3",
                 {plan.schema, plan.table, name}, &rows, why))
      return false;
    existed = !rows.empty();
    return Command("DROP TRIGGER IF EXISTS " + Quote(name) + " ON " +
                       Qualified(plan.schema, plan.table),
                   why) &&
           Command("DROP FUNCTION IF EXISTS " + Qualified(plan.schema, name) + "()", why);
  }

 private:
  struct PgColumn {
    std::string name, number;
    Oid type = 0, array = 0;
    std::string collation;
  };

  const PgColumn* ByNumber(const std::string& number) const {
    for (const PgColumn& c : columns_) {
      if (c.number == number) return &c;
    }
    return nullptr;
  }
  const PgColumn* ByName(const std::string& name) const {
    for (const PgColumn& c : columns_) {
      if (c.name == name) return &c;
    }
    return nullptr;
  }

  // The result holds values read or written; its memory is wiped before release.
  static void WipeValues(PGresult* res, int from, int to) {
    for (int i = 0; i < PQntuples(res); ++i) {
      for (int c = from; c < to; ++c) {
        Wipe(PQgetvalue(res, i, c), static_cast<std::size_t>(PQgetlength(res, i, c)));
      }
    }
  }

  bool Command(const std::string& sql, std::string& why) {
    Result res(PQexec(conn_.get(), sql.c_str()));
    if (PQresultStatus(res.get()) != PGRES_COMMAND_OK) {
      why = Message(res.get(), sql.substr(0, sql.find(' ')));
      return false;
    }
    return true;
  }

  // The server's primary message and hint; never its DETAIL, which may
  // quote the values of a row.
  std::string Message(const PGresult* res, const std::string& what) {
    const char* state = res == nullptr ? nullptr : PQresultErrorField(res, PG_DIAG_SQLSTATE);
    const std::string code = state == nullptr ? "" : state;
    retryable_ = code == "40001" || code == "40P01";
    if (code == "23505" && what == "the state table") {
      // Two runs that began at once gave their records the same id.
      return "PostgreSQL: another run started a migration at the same time; this one stops";
    }
    if (code == "55P03") {
      char waited[32];
      std::snprintf(waited, sizeof waited, "%g", lockTimeoutMs_ / 1000.0);
      return std::string("PostgreSQL: the rows are locked by another session (waited ") + waited +
             " s, --lock-timeout) while " + what;
    }
    const char* primary =
        res == nullptr ? nullptr : PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY);
    std::string m =
        primary != nullptr ? Clean(primary, {}) : Clean(PQerrorMessage(conn_.get()), {});
    const char* hint = res == nullptr ? nullptr : PQresultErrorField(res, PG_DIAG_MESSAGE_HINT);
    if (hint != nullptr) m += " (hint: " + Clean(hint, {}) + ")";
    return "PostgreSQL: " + m + " (" + what + ")";
  }

  Connection conn_;
  int lockTimeoutMs_;
  std::vector<std::string> searchPath_;
  std::vector<PgColumn> columns_;
  TablePlan plan_;
  std::vector<Oid> keyTypes_, keyArrays_;
  Oid targetArray_ = 0;
  Oid binaryElement_ = 0;  // the written column's type, where its values are sent binary
  bool writeTxn_ = false, retryable_ = false;
  bool scanOpen_ = false;  // qx_scan declared in this transaction
  std::string readFirst_, readAfter_, write_, scan_;
};

// Whether libpq will reach the server by a Unix socket, where TLS does not apply.
bool IsSocket(const char* host) {
  return host == nullptr || *host == '\0' || *host == '/' || *host == '@';
}

// The environment's password, taken once so that it can be cut out of
// messages, and wiped from the environment where other processes of the
// user could read it.
std::string TakePassword() {
  char* value = std::getenv("PGPASSWORD");
  std::string copy = value == nullptr ? "" : value;
  if (value != nullptr) {
    Wipe(value, std::strlen(value));
    unsetenv("PGPASSWORD");
  }
  return copy;
}

}  // namespace

bool PostgresClaims(const std::string& url) {
  if (url.rfind("postgresql://", 0) == 0 || url.rfind("postgres://", 0) == 0) return true;
  // libpq's keyword form starts with "keyword =".
  std::size_t at = url.find_first_not_of(" \t");
  const std::size_t word = at;
  while (at < url.size() && (std::islower(static_cast<unsigned char>(url[at])) || url[at] == '_')) {
    ++at;
  }
  if (at == word || word == std::string::npos) return false;
  at = url.find_first_not_of(" \t", at);
  return at != std::string::npos && url[at] == '=';
}

bool PostgresUrlHoldsPassword(const std::string& url, bool& holds, std::string& why) {
  char* error = nullptr;
  std::unique_ptr<PQconninfoOption, FreeOptions> options(PQconninfoParse(url.c_str(), &error));
  // libpq's parse message may quote parts of the URL: only ours is shown.
  if (error != nullptr) PQfreemem(error);
  if (options == nullptr) {
    why =
        "the PostgreSQL connection string cannot be read; its forms are "
        "postgresql://[user@][host][:port][/database][?parameter=value&...] and "
        "host=... dbname=... (libpq's keywords)";
    return false;
  }
  holds = false;
  for (PQconninfoOption* o = options.get(); o->keyword != nullptr; ++o) {
    if (std::strcmp(o->keyword, "password") == 0 && o->val != nullptr && *o->val != '\0') {
      holds = true;
    }
  }
  return true;
}

OpenStatus OpenPostgres(const std::string& url, const OpenOptions& options,
                        std::unique_ptr<Dialect>& db, std::string& why) {
  bool holds = false;
  if (!PostgresUrlHoldsPassword(url, holds, why)) return OpenStatus::Usage;
  if (holds) {
    why =
        "the --db URL holds a password, which every user of the machine can read in the "
        "process list; give it in PGPASSWORD or in a password file (PGPASSFILE, ~/.pgpass)";
    return OpenStatus::Usage;
  }
  // TLS with a verified certificate over TCP unless --db or PGSSLMODE
  // chooses a mode; libpq does not use it over a Unix socket.
  bool modeNamed = std::getenv("PGSSLMODE") != nullptr;
  std::unique_ptr<PQconninfoOption, FreeOptions> parsed(PQconninfoParse(url.c_str(), nullptr));
  for (PQconninfoOption* o = parsed.get(); o != nullptr && o->keyword != nullptr; ++o) {
    if (std::strcmp(o->keyword, "sslmode") == 0 && o->val != nullptr) modeNamed = true;
  }
  std::vector<const char*> keys{"dbname", "fallback_application_name"};
  std::vector<const char*> values{url.c_str(), "qxencode"};
  if (!modeNamed) {
    keys.push_back("sslmode");
    values.push_back("verify-full");
  }
  keys.push_back(nullptr);
  values.push_back(nullptr);
  Connection conn(PQconnectdbParams(keys.data(), values.data(), 1));
  const std::string password = TakePassword();
  if (conn == nullptr) {
    why = "PostgreSQL: out of memory";
    return OpenStatus::Failed;
  }
  if (PQstatus(conn.get()) != CONNECTION_OK) {
    why = "cannot connect to PostgreSQL: " + Clean(PQerrorMessage(conn.get()), password);
    if (why.find("SSL") != std::string::npos || why.find("certificate") != std::string::npos) {
      why += std::string("; ") +
             (modeNamed ? ""
                        : "over TCP the connection needs TLS with a verified certificate "
                          "(sslmode=verify-full): ") +
             "give the server's CA certificate with sslrootcert=PATH (in --db, or "
             "PGSSLROOTCERT), or choose another sslmode (in --db, or PGSSLMODE)";
    }
    return OpenStatus::Failed;
  }
  if (PQsslInUse(conn.get()) == 0 && !IsSocket(PQhost(conn.get()))) {
    Say("warning: the connection is not encrypted");
  }
  auto out = std::make_unique<PostgresDialect>(std::move(conn), options.lockTimeoutMs);
  if (!out->Setup(why)) return OpenStatus::Failed;
  db = std::move(out);
  return OpenStatus::Ok;
}

}  // namespace qxencode
