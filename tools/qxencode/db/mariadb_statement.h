// A prepared statement of libmariadb's binary protocol: values bound, never
// pasted into SQL, and results read as their bytes (numbers as decimal
// text), however long, into buffers that are wiped.
#pragma once

#include <mysql.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/secret.h"

namespace qxencode {

// Parameters, in the order of their ? marks. The bytes are the caller's and
// must outlive the execution.
class MariadbParams {
 public:
  void Text(const char* p, std::size_t n) { Add(MYSQL_TYPE_STRING, p, n); }
  void Bytes(const char* p, std::size_t n) { Add(MYSQL_TYPE_BLOB, p, n); }
  void Null() { Add(MYSQL_TYPE_NULL, nullptr, 0); }
  // A decimal integer, bound as one so that the server compares it as one.
  bool Integer(const std::string& decimal, bool isUnsigned);
  void Clear() {
    binds_.clear();
    integers_.clear();
    integerAt_.clear();
  }
  std::size_t Size() const { return binds_.size(); }
  MYSQL_BIND* Data();

 private:
  void Add(enum_field_types type, const char* p, std::size_t n);
  std::vector<MYSQL_BIND> binds_;
  // The integers' values, pointed to by their binds once Data() is called.
  std::vector<std::uint64_t> integers_;
  std::vector<std::size_t> integerAt_;  // the binds that take them
};

class MariadbStatement {
 public:
  explicit MariadbStatement(MYSQL* conn) : conn_(conn) {}
  ~MariadbStatement();
  MariadbStatement(const MariadbStatement&) = delete;
  MariadbStatement& operator=(const MariadbStatement&) = delete;

  bool Prepare(const std::string& sql);
  bool Execute(MariadbParams& params);
  // The next row of the result into the buffers; row false at its end.
  bool Fetch(bool& row);
  // Reads and drops what is left of the result.
  void Done();
  unsigned Columns() const { return static_cast<unsigned>(columns_.size()); }
  bool IsNull(unsigned c) const { return columns_[c].null != 0; }
  const char* Data(unsigned c) const { return columns_[c].buffer.data(); }
  std::size_t Length(unsigned c) const { return columns_[c].length; }
  std::uint64_t AffectedRows() const;
  unsigned ErrorCode() const;
  std::string ErrorText() const;
  // The result buffers zeroed: they held values of rows.
  void Wipe();

 private:
  struct Column {
    SecretBytes buffer;
    unsigned long length = 0;
    my_bool null = 0, error = 0;
  };
  bool BindResults();

  MYSQL* conn_;
  MYSQL_STMT* stmt_ = nullptr;
  std::vector<Column> columns_;
  std::vector<MYSQL_BIND> results_;
};

}  // namespace qxencode
