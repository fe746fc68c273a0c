// One database as the migration sees it: a narrow adapter that knows its
// catalog, its quoting, placeholders and locks, and reads and writes ranges
// of rows. What a table must be to be migrated (its key, the types and the
// capacity of its columns) is decided once, for every database, in
// table_rules.h; the batches, proofs and records in migration.h. A new
// database is one implementation of this class and one row in dialects.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/secret.h"

namespace qxencode {

// One value of a key column as the database holds it, so that it is bound
// back exactly: SQLite compares values of different storage classes by
// class first, so 1.5 must never be bound as the integer 1.
struct KeyCell {
  enum class Kind : char { Integer = 'i', Real = 'r', Text = 't', Blob = 'b' };
  Kind kind = Kind::Text;
  std::string bytes;  // Integer, Real: decimal text that reads back exactly
  bool operator==(const KeyCell& o) const { return kind == o.kind && bytes == o.bytes; }
  bool operator!=(const KeyCell& o) const { return !(*this == o); }
};
using RowKey = std::vector<KeyCell>;

struct ColumnFacts {
  std::string name;  // as declared
  std::string type;  // as declared, for messages
  // What it keeps as it was given, from its declared type.
  bool holdsText = false, holdsBytes = false;
  bool notNull = false;
  bool pads = false;           // a fixed width filled with blanks (char(n))
  std::int64_t capacity = -1;  // the most characters it holds; -1: no limit
  int primaryKey = 0;          // position in the primary key from 1; 0: not in it
};

struct TableFacts {
  std::string schema, table;  // as declared
  std::vector<ColumnFacts> columns;
  // The column sets of unique indexes that find a row again: whole-table,
  // and (PostgreSQL) in the columns' own collations.
  std::vector<std::vector<std::string>> uniqueKeys;
};

// The table as table_rules.h accepted it: what the adapter builds its
// statements from. Names are as declared.
struct TablePlan {
  std::string schema, table, column, into;  // into: the written column (column when the same)
  std::vector<std::string> key;
  bool rawSource = false, rawTarget = false;
  bool readTarget = false;  // read the written column too, when it is another one
};

struct Row {
  RowKey key;
  bool null = false;
  bool blob = false;  // the value is held as bytes (SQLite's storage class)
  SecretBytes value;  // the column read
  bool targetNull = false;
  SecretBytes target;    // the written column, when it is read too
  SecretBytes newValue;  // written when write is set
  bool write = false;
};

// A row as the database holds it after a write, to compare with what was sent.
// Either the row's key and value, or (where the database compares them
// itself, byte for byte) which of the rows sent it is and whether it holds
// what was sent.
struct WrittenRow {
  RowKey key;
  bool null = false, blob = false;
  SecretBytes value;
  std::optional<std::size_t> sent;  // among the rows with write set, from 0
  bool matched = false;
};

// A row of a query on the state table: text fields, nullopt for NULL.
using TextRow = std::vector<std::optional<std::string>>;
using Params = std::vector<std::optional<std::string>>;

struct OpenOptions {
  int lockTimeoutMs = 5000;
};

class Dialect {
 public:
  virtual ~Dialect() = default;
  virtual const char* Kind() const = 0;  // "SQLite", "PostgreSQL"

  // --- the catalog ---
  // Finds the table a name given on the command line means; found false
  // when there is none. schema is the one it lives in.
  virtual bool ResolveTable(const std::string& given, std::string& schema, std::string& table,
                            bool& found, std::string& why) = 0;
  virtual bool DescribeTable(const std::string& schema, const std::string& table, TableFacts& facts,
                             std::string& why) = 0;
  // The database's own checks of the key chosen (SQLite: one storage class).
  virtual bool CheckKey(const TablePlan&, std::string&) { return true; }
  // Whether two names are one identifier (SQLite: in any case).
  virtual bool SameName(const std::string& a, const std::string& b) const = 0;
  // The type names messages advise for each kind of form.
  virtual const char* TextType() const = 0;
  virtual const char* BytesType() const = 0;

  // --- SQL text: names quoted, values bound ---
  virtual std::string Quote(const std::string& name) const = 0;
  std::string Qualified(const std::string& schema, const std::string& name) const;
  virtual bool SchemaQualifies() const { return false; }
  // The i-th parameter (from 1); statements use them in order.
  virtual std::string Param(int i) const = 0;
  // The length in bytes of a column's value.
  virtual std::string ByteLength(const std::string& quotedColumn) const = 0;
  // What a SELECT ends with to lock the rows it reads until the commit.
  virtual const char* LockClause() const = 0;

  // --- transactions ---
  virtual bool Begin(bool write, std::string& why) = 0;
  virtual bool Commit(std::string& why) = 0;
  virtual void Rollback() = 0;
  // Whether the last failure may pass if the transaction is tried again
  // (a serialization failure, a deadlock).
  virtual bool Retryable() const { return false; }
  // How long to leave the database to other writers after a commit of a
  // transaction that held a lock this long (SQLite's waiting writers poll,
  // and would otherwise rarely find it free).
  virtual int FairPauseMs(double) const { return 0; }
  // Whether CREATE statements may run inside a transaction without ending it.
  virtual bool DdlInTransactions() const { return true; }
  // The lock of the records kept in schema (the state table's creation,
  // its ids), held to the end of the transaction, so that runs started at
  // once read and write them one after the other; runs whose records are
  // elsewhere never wait for it (a database whose locks of this kind
  // outlive transactions releases it in Commit and Rollback).
  virtual bool LockRecords(const std::string& schema, std::string& why) = 0;

  // --- rows ---
  // Builds the statements for the table; called once, before the reads.
  virtual bool Prepare(const TablePlan& plan, std::string& why) = 0;
  // Fills rows[0, count) with up to limit rows after the key (from the first
  // row when after is null), in key order, reusing the rows' memory; a write
  // transaction locks them. Calls onRows(n) whenever another every rows are
  // in (or only at the end), so that work on them can start.
  virtual bool ReadRange(const RowKey* after, std::size_t limit, std::vector<Row>& rows,
                         std::size_t& count, std::string& why, std::size_t every,
                         const std::function<void(std::size_t)>& onRows) = 0;
  // Reads every row once, in no particular order, up to limit at a time
  // (count 0 at the end), within the read-only transaction begun for it.
  // Only where the database reads its table faster so than in key order
  // (PostgreSQL, after a migration left a dead version of every row);
  // elsewhere callers read ranges in key order.
  virtual bool Scans() const { return false; }
  virtual bool ScanNext(std::size_t, std::vector<Row>&, std::size_t& count, std::string&) {
    count = 0;
    return true;
  }
  // Writes newValue into the written column of every row of [begin, end)
  // with write set, and fills back with the rows as the database now holds
  // them: every row of the key range [begin, end - 1] (complete set), or
  // only those the write reached (WrittenRow::sent says which).
  virtual bool Write(const std::vector<Row>& rows, std::size_t begin, std::size_t end,
                     std::vector<WrittenRow>& back, bool& complete, std::string& why) = 0;

  // --- our own SQL, for the state table and the catalog ---
  virtual bool Execute(const std::string& sql, const Params& params, std::vector<TextRow>* result,
                       std::string& why) = 0;
  virtual bool TableExists(const std::string& schema, const std::string& name, bool& exists,
                           std::string& why) = 0;
  // The schemas that hold a table of this name (--status looks in each).
  virtual bool SchemasWith(const std::string& name, std::vector<std::string>& schemas,
                           std::string& why) = 0;
  // The state table may be trusted: a table (not a view), owned by the
  // current user, without triggers, rules or row policies.
  virtual bool CheckStateTable(const std::string& schema, const std::string& name,
                               std::string& why) = 0;

  // --- the trigger of --online ---
  virtual bool CreateOnlineTrigger(const TablePlan& plan, const std::string& name,
                                   std::string& why) = 0;
  virtual bool DropOnlineTrigger(const TablePlan& plan, const std::string& name, bool& existed,
                                 std::string& why) = 0;

 protected:
  // The start of every DescribeTable: facts emptied for schema.table, and
  // the rows of the catalog's query on its columns.
  bool ReadColumns(const std::string& schema, const std::string& table, const std::string& sql,
                   const Params& params, TableFacts& facts, std::vector<TextRow>& rows,
                   std::string& why);
};

// What the adapters share of their catalogs and SQL text.

// name between two quote characters, each one in it doubled: one
// identifier, whatever it holds (SQL's "..." and MariaDB's `...`).
std::string QuoteIdentifier(const std::string& name, char quote);

// The unique keys of rows of (index name, column name), each index's
// columns together and in order; an index with a NULL column (an
// expression) finds no row again, and is none. The columns of the index
// named primary are marked as the primary key.
void AddUniqueKeys(const std::vector<TextRow>& rows, const std::string& primary, TableFacts& facts);
// Marks the columns of key, in order, as the primary key.
void MarkPrimaryKey(const std::vector<std::string>& key, TableFacts& facts);

}  // namespace qxencode
