// One value per line. "\n" ends a line; a "\r" before it belongs to the
// terminator and is written back with it. A last line without a newline is
// still a value. A line longer than kMaxLineBytes stops the run.
#pragma once

#include <string>

#include "stream/batch.h"

namespace qxencode {

class LineReader : public Reader {
 public:
  LineReader(int fd, const ReaderOptions& options);
  std::unique_ptr<Batch> Next() override;

 private:
  void Fill();  // sets end_ at the end of the input or on an error
  bool TakeLine(Batch& batch, std::size_t& span, std::size_t& scanFrom);

  const int fd_;
  const ReaderOptions options_;
  SecretBytes buffer_;
  std::size_t pos_ = 0;  // first byte of buffer_ not yet taken
  bool end_ = false;
  std::uint64_t line_ = 0;
  std::uint64_t consumed_ = 0;
  std::string error_;
  bool tooLong_ = false;  // the batch that holds the line is dropped
  bool done_ = false;
  bool leadChecked_ = false;
  bool lead_ = false;  // a byte-order mark was skipped, for the next batch
};

}  // namespace qxencode
