// A table of stored values in a database, as the migration sees it. One
// implementation per database (SQLite, PostgreSQL); a third implements this
// interface and a branch of OpenDatabase.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/secret.h"

namespace qxencode {

// What the migration asks for; the names are identifiers, never SQL.
struct TableRequest {
  std::string table;
  std::string column;      // the values read
  std::string into;        // the column written; empty: the same column
  std::string keyColumn;   // empty: the primary key, or the row id
  bool rawSource = false;  // the values are bytes (BLOB, bytea), not text
  bool rawTarget = false;
};

// What the database says about it. The implementation keeps its own details
// (types, prepared statements); this is what the migration needs to know.
struct TableInfo {
  // The names as the database declares them: SQLite matches names in any
  // case, so the request's spelling may differ. into is the written column,
  // the one read when it is the same.
  std::string table, column, into;
  std::string key;  // the column rows are found by, for messages ("rowid" in SQLite)
};

struct Row {
  std::string key;  // the key's text form: bound back as a parameter, named in messages
  bool null = false;
  SecretBytes value;     // the stored value as read
  SecretBytes newValue;  // written when write is set
  bool write = false;
};

// A row of a query on the state table: text fields, nullopt for NULL.
using TextRow = std::vector<std::optional<std::string>>;

class Database {
 public:
  virtual ~Database() = default;
  virtual const char* Kind() const = 0;  // "SQLite", "PostgreSQL"

  // Checks that the table, the columns and a key exist and that the columns
  // can hold the forms; remembers them for the calls below.
  virtual bool Inspect(const TableRequest& request, TableInfo& info, std::string& why) = 0;
  bool CountRows(std::uint64_t& rows, std::string& why);

  // One transaction per batch. A write transaction locks what it reads.
  virtual bool Begin(bool write, std::string& why) = 0;
  virtual bool Commit(std::string& why) = 0;
  virtual void Rollback() = 0;

  // Fills rows[0, count) with up to limit rows after the key (from the first
  // row when after is null), in key order, reusing the rows' memory; rows
  // holds at least limit rows and keeps its size. Calls onRows(n) whenever
  // another every rows are in (an implementation that gets them all at once
  // may call it only at the end), so that work on them can start.
  virtual bool ReadBatch(const std::string* after, std::size_t limit, std::vector<Row>& rows,
                         std::size_t& count, std::string& why, std::size_t every,
                         const std::function<void(std::size_t)>& onRows) = 0;
  // Writes newValue into the written column of every row of [begin, end)
  // with write set.
  virtual bool WriteBatch(const std::vector<Row>& rows, std::size_t begin, std::size_t end,
                          std::string& why) = 0;

  // For the state table only (fixed SQL of our own, parameters $1, $2, ...
  // bound as text).
  virtual bool Execute(const std::string& sql,
                       const std::vector<std::optional<std::string>>& params,
                       std::vector<TextRow>* result, std::string& why) = 0;
  virtual bool TableExists(const std::string& name, bool& exists, std::string& why) = 0;
  // What a SELECT ends with to lock the rows it reads until the commit.
  virtual const char* LockClause() const = 0;
  // Held to the end of the transaction, so that runs started at once read
  // and write the records (and create their table) one after the other.
  virtual bool LockRecords(std::string& why) = 0;
  // Whether two names are one identifier to this database: records written
  // before the declared spelling was recorded may hold another (SQLite).
  virtual bool SameName(const std::string& a, const std::string& b) const = 0;

 protected:
  // The table Inspect accepted, quoted as an identifier of this database.
  virtual const std::string& QuotedTable() const = 0;
};

enum class OpenStatus { Ok, Failed, Usage };

// "sqlite:PATH", "postgresql://..." or "postgres://...". A URL that holds a
// password is a usage error: passwords come from PGPASSWORD or a password
// file, never from the command line.
OpenStatus OpenDatabase(const std::string& url, std::unique_ptr<Database>& db, std::string& why);

// Called by an implementation right after it has asked the database to
// commit. In a test build (QXENCODE_TEST_HOOKS) a run with
// QXENCODE_TEST_KILL_AT_COMMIT=N dies there at the N-th commit, between the
// request and its answer; the release tool does nothing here.
void CommitSent();

}  // namespace qxencode
