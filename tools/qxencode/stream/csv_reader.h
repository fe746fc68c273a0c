// Records of an RFC 4180 file through libcsv, strictly: a malformed quote
// stops the run rather than shifting fields. Each field keeps whether it was
// quoted, and each record its own line terminator, so that the writer can put
// back every field it does not convert as it was.
//
// libcsv hands over a field's content but not whether it stood in quotes, so
// the reader follows the raw bytes alongside: with nothing trimmed, a field
// takes exactly its content's bytes, or those and two quotes and one more
// quote for each inside. A field, a row or a row's fields beyond their
// maxima (core/limits.h) stop the run.
#pragma once

#include <csv.h>

#include <deque>
#include <string>

#include "stream/batch.h"

namespace qxencode {

class CsvReader : public Reader {
 public:
  CsvReader(int fd, char delimiter, const ReaderOptions& options);
  ~CsvReader() override;
  CsvReader(const CsvReader&) = delete;
  CsvReader& operator=(const CsvReader&) = delete;

  std::unique_ptr<Batch> Next() override;

 private:
  static void FieldCallback(void* text, std::size_t length, void* self);
  static void RecordCallback(int terminator, void* self);
  void OnField(const char* text, std::size_t length);
  void OnRecordEnd(int terminator);
  void StartRecordIfNeeded();
  void Fail(const std::string& why);
  void FailLimit(const std::string& what);  // drops the batch that holds the row
  void ParseChunk(char* chunk, std::size_t got);
  int ByteAt(std::uint64_t offset) const;  // -1 where no longer known

  const int fd_;
  const ReaderOptions options_;
  csv_parser parser_{};
  bool parserReady_ = false;
  std::unique_ptr<Batch> current_;
  std::deque<std::unique_ptr<Batch>> ready_;
  std::size_t recordFields_ = 0;  // fields of the record being read
  bool inRecord_ = false;
  bool lastEndedCr_ = false;  // a following "\n" completes "\r\n"
  std::uint64_t records_ = 0;
  std::uint64_t line_ = 1;
  std::uint64_t recordLine_ = 1;
  std::uint64_t consumed_ = 0;
  // The raw bytes: the chunk being parsed, and the first byte of a field that
  // began in an earlier chunk.
  const char* chunk_ = nullptr;
  std::size_t chunkLength_ = 0;
  std::uint64_t cursor_ = 0;    // where the next field or terminator starts
  std::uint64_t rowStart_ = 0;  // where the record being read starts
  bool failed_ = false;         // in a callback: the rest of the chunk is ignored
  std::uint64_t savedOffset_ = ~std::uint64_t{0};
  int savedByte_ = -1;
  bool end_ = false;
  bool outOfMemory_ = false;  // in a callback; raised once libcsv returns
};

}  // namespace qxencode
