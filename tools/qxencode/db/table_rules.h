// What a table must be to be migrated, the same for every database: the
// table and columns exist, each column can hold its form, the written column
// neither pads nor is too short for the longest new value, and the rows are
// found by a key that is unique, never NULL and never written.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "db/dialect.h"

namespace qxencode {

// What the command line asks for; the names are identifiers, never SQL.
struct TableRequest {
  std::string table;
  std::string column;                   // the values read
  std::string into;                     // the column written; empty: the same column
  std::vector<std::string> keyColumns;  // empty: the primary key
  bool rawSource = false;               // the values are bytes (BLOB, bytea), not text
  bool rawTarget = false;
  bool readTarget = false;
};

// The longest new value, in characters, for the longest stored value read
// (bytes); -1 when it cannot be known.
using NewLength = std::function<std::int64_t(std::int64_t longestStored)>;

// Checks the table against the rules and fills plan; the reason in why.
bool PlanTable(Dialect& db, const TableRequest& request, const NewLength& newLength,
               TablePlan& plan, std::string& why);

// "--key-column a,b" as the names it gives; empty names are refused.
bool SplitKeyColumns(const std::string& given, std::vector<std::string>& names);

// The key columns as messages name them: "id", "(a, b)".
std::string KeyName(const std::vector<std::string>& key);

}  // namespace qxencode
