/*
 * Takes a prepared statement from bound parameters to fetched rows. Prepare gives every result
 * column a buffer, Execute binds the parameters and points the result binds at those buffers, and
 * Fetch fills them one row at a time, enlarging those a value does not fit. The binds hold raw
 * pointers into storage that can move, so they are set again before the library next uses them.
 * Prepare must come before Execute, and Execute before Fetch.
 */
#include "db/mariadb_statement.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace qxencode {

namespace {

// Room for most values at once; longer ones are fetched again at their length.
constexpr std::size_t kFirstBuffer = 256;

}  // namespace

// Keeps the pointer and the length, not the bytes. A null p becomes the address of an empty
// string; for an integer that is a placeholder until Data() sets the real one.
void MariadbParams::Add(enum_field_types type, const char* p, std::size_t n) {
  MYSQL_BIND b;
  std::memset(&b, 0, sizeof b);
  b.buffer_type = type;
  // Never written through: the bind is an input.
  b.buffer = const_cast<char*>(p == nullptr ? "" : p);
  b.buffer_length = static_cast<unsigned long>(n);
  binds_.push_back(b);
}

bool MariadbParams::Integer(const std::string& decimal, bool isUnsigned) {
  if (decimal.empty()) return false;
  char* end = nullptr;
  errno = 0;
  std::uint64_t value = 0;
  // strtoull accepts a minus sign and wraps the value, so a leading one is refused first.
  if (isUnsigned) {
    if (decimal[0] == '-') return false;
    value = std::strtoull(decimal.c_str(), &end, 10);
  } else {
    value = static_cast<std::uint64_t>(std::strtoll(decimal.c_str(), &end, 10));
  }
  // Overflow shows only in errno, hence its reset above: 18446744073709551615 passes as unsigned
  // but is out of range as signed. Trailing characters, as in 12x, leave end short of the
  // terminator.
  if (errno != 0 || *end != '\0') return false;
  Add(MYSQL_TYPE_LONGLONG, nullptr, 0);
  binds_.back().is_unsigned = isUnsigned;
  integerAt_.push_back(binds_.size() - 1);
  integers_.push_back(value);
  return true;
}

// The addresses are taken here and not in Integer(), because a later push_back may move integers_.
// After adding more parameters, call this again.
MYSQL_BIND* MariadbParams::Data() {
  for (std::size_t i = 0; i < integerAt_.size(); ++i) binds_[integerAt_[i]].buffer = &integers_[i];
  return binds_.data();
}

MariadbStatement::~MariadbStatement() {
  Wipe();
  if (stmt_ != nullptr) mysql_stmt_close(stmt_);
}

bool MariadbStatement::Prepare(const std::string& sql) {
  if (stmt_ == nullptr) stmt_ = mysql_stmt_init(conn_);
  if (stmt_ == nullptr) return false;
  if (mysql_stmt_prepare(stmt_, sql.data(), static_cast<unsigned long>(sql.size())) != 0)
    return false;
  const unsigned n = mysql_stmt_field_count(stmt_);
  columns_.assign(n, Column{});
  for (Column& c : columns_) c.buffer.resize(kFirstBuffer);
  return true;
}

bool MariadbStatement::BindResults() {
  results_.assign(columns_.size(), MYSQL_BIND{});
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    MYSQL_BIND& b = results_[i];
    std::memset(&b, 0, sizeof b);
    // Bytes as they are for text and blobs, decimal text for numbers.
    b.buffer_type = MYSQL_TYPE_STRING;
    b.buffer = columns_[i].buffer.data();
    b.buffer_length = static_cast<unsigned long>(columns_[i].buffer.size());
    b.length = &columns_[i].length;
    b.is_null = &columns_[i].null;
    b.error = &columns_[i].error;
  }
  return results_.empty() || mysql_stmt_bind_result(stmt_, results_.data()) == 0;
}

bool MariadbStatement::Execute(MariadbParams& params) {
  // The library reads one bind per ? mark, so a shorter array would be read past its end. This
  // refusal comes from no library call and sets no error code of its own.
  if (params.Size() != mysql_stmt_param_count(stmt_)) return false;
  if (params.Size() > 0 && mysql_stmt_bind_param(stmt_, params.Data()) != 0) return false;
  if (mysql_stmt_execute(stmt_) != 0) return false;
  // A statement's result columns are known again after each execution.
  const unsigned n = mysql_stmt_field_count(stmt_);
  // With an unchanged column count the buffers stay, including those that earlier rows made
  // larger.
  if (n != columns_.size()) {
    columns_.assign(n, Column{});
    for (Column& c : columns_) c.buffer.resize(kFirstBuffer);
  }
  return BindResults();
}

bool MariadbStatement::Fetch(bool& row) {
  row = false;
  if (columns_.empty()) return true;  // no result: an UPDATE, a CREATE
  const int rc = mysql_stmt_fetch(stmt_);
  if (rc == MYSQL_NO_DATA) return true;
  // Only 1 is an error here; a truncated row comes back with another code and goes on to the loop
  // below.
  if (rc == 1) return false;
  bool grown = false;
  for (unsigned i = 0; i < columns_.size(); ++i) {
    Column& c = columns_[i];
    // The length is that of the whole value, even when it was cut. For 1000 bytes in a buffer of
    // 256, the buffer grows to 1000 and the column is read again from offset 0.
    if (c.null != 0 || c.length <= c.buffer.size()) continue;
    c.buffer.resize(c.length);
    MYSQL_BIND& b = results_[i];
    b.buffer = c.buffer.data();
    b.buffer_length = static_cast<unsigned long>(c.buffer.size());
    if (mysql_stmt_fetch_column(stmt_, &b, i, 0) != 0) return false;
    grown = true;
  }
  // The larger buffers for the rows after this one.
  if (grown && mysql_stmt_bind_result(stmt_, results_.data()) != 0) return false;
  row = true;
  return true;
}

void MariadbStatement::Done() {
  if (stmt_ != nullptr) mysql_stmt_free_result(stmt_);
}

std::uint64_t MariadbStatement::AffectedRows() const {
  return static_cast<std::uint64_t>(mysql_stmt_affected_rows(stmt_));
}

// A row's fetch that fails (a lock not granted) leaves its error on the
// connection, not on the statement.
unsigned MariadbStatement::ErrorCode() const {
  const unsigned code = stmt_ != nullptr ? mysql_stmt_errno(stmt_) : 0;
  return code != 0 ? code : mysql_errno(conn_);
}

std::string MariadbStatement::ErrorText() const {
  // Chooses between statement and connection by the same test as ErrorCode(), so that text and
  // code belong together.
  const char* e = stmt_ != nullptr && mysql_stmt_errno(stmt_) != 0 ? mysql_stmt_error(stmt_)
                                                                   : mysql_error(conn_);
  return e == nullptr ? "" : e;
}

void MariadbStatement::Wipe() {
  for (Column& c : columns_) qxencode::Wipe(c.buffer.data(), c.buffer.size());
}

}  // namespace qxencode
