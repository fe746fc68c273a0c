// One value per line. "\n" ends a line; a "\r" before it belongs to the
// terminator and is written back with it. A last line without a newline is
// still a value. A byte-order mark at the start is not part of the first.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>

#include "stream/batch.h"

namespace qxencode {

class LineReader : public Reader {
 public:
  // recordsPerBatch: fewer for conversions that cost milliseconds a value.
  explicit LineReader(std::FILE* in, std::size_t recordsPerBatch = kBatchRecords)
      : in_(in), recordsPerBatch_(std::max(recordsPerBatch, std::size_t{1})) {}
  std::unique_ptr<Batch> Next() override;

 private:
  void Fill();  // sets end_ at the end of the input or on an error

  std::FILE* in_;
  const std::size_t recordsPerBatch_;
  SecretBytes buffer_;
  std::size_t pos_ = 0;  // first byte of buffer_ not yet taken
  bool end_ = false;
  std::uint64_t line_ = 0;
  std::uint64_t consumed_ = 0;
  std::string error_;
  bool done_ = false;
  bool leadChecked_ = false;
  bool lead_ = false;  // a byte-order mark was skipped, for the next batch
};

}  // namespace qxencode
