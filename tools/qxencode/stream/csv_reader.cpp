#include "stream/csv_reader.h"

#include <malloc.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/limits.h"
#include "stream/input.h"

namespace qxencode {

namespace {

constexpr std::size_t kChunk = 64 * 1024;

// libcsv keeps the field being parsed in a buffer of its own and grows it a
// block of 128 bytes at a time. Growing it by a share of what it holds keeps
// the copying linear in a field's length, also when memory runs short: then
// the share is smaller, and below that the call fails (libcsv tries smaller
// blocks, which fit in what is there, and then gives up). What is moved away
// from, or released, is wiped first, as every other copy of a value is.
void* WipingRealloc(void* old, std::size_t size) {
  const std::size_t had = old == nullptr ? 0 : malloc_usable_size(old);
  if (size <= had) return old;
  void* fresh = nullptr;
  for (const std::size_t share : {std::size_t{2}, std::size_t{8}}) {
    fresh = std::malloc(std::max(size, had + had / share));
    if (fresh != nullptr) break;
  }
  if (fresh == nullptr) return nullptr;
  if (old != nullptr) {
    std::memcpy(fresh, old, had);
    Wipe(old, had);
    std::free(old);
  }
  return fresh;
}

void WipingFree(void* p) {
  if (p == nullptr) return;
  Wipe(p, malloc_usable_size(p));
  std::free(p);
}

// Spaces belong to the field: nothing is trimmed.
int NoSpace(unsigned char) { return 0; }

}  // namespace

CsvReader::CsvReader(int fd, char delimiter, const ReaderOptions& options)
    : fd_(fd), options_{std::max(options.recordsPerBatch, std::size_t{1}), options.byteOrderMark} {
  if (csv_init(&parser_, CSV_STRICT | CSV_STRICT_FINI | CSV_REPALL_NL) != 0) {
    end_ = true;
    current_ = std::make_unique<Batch>();
    current_->fatal = "out of memory";
    return;
  }
  parserReady_ = true;
  csv_set_delim(&parser_, static_cast<unsigned char>(delimiter));
  csv_set_space_func(&parser_, NoSpace);
  csv_set_realloc_func(&parser_, WipingRealloc);
  csv_set_free_func(&parser_, WipingFree);
  current_ = std::make_unique<Batch>();
}

CsvReader::~CsvReader() {
  if (parserReady_) csv_free(&parser_);
}

// No exception may cross libcsv, which is C: running out of memory is noted,
// the rest of the chunk ignored, and the exception raised again once
// libcsv has returned.
void CsvReader::FieldCallback(void* text, std::size_t length, void* self) {
  auto* reader = static_cast<CsvReader*>(self);
  if (reader->outOfMemory_ || reader->failed_) return;
  try {
    reader->OnField(static_cast<const char*>(text), length);
  } catch (const std::bad_alloc&) {
    reader->outOfMemory_ = true;
  }
}

void CsvReader::RecordCallback(int terminator, void* self) {
  auto* reader = static_cast<CsvReader*>(self);
  if (reader->outOfMemory_ || reader->failed_) return;
  try {
    reader->OnRecordEnd(terminator);
  } catch (const std::bad_alloc&) {
    reader->outOfMemory_ = true;
  }
}

void CsvReader::StartRecordIfNeeded() {
  if (inRecord_) return;
  inRecord_ = true;
  recordFields_ = 0;
  recordLine_ = line_;
  // A batch is closed only here, once the next record begins, so that the
  // "\n" of a "\r\n" can still reach the record before it.
  if (current_->records.size() >= options_.recordsPerBatch ||
      current_->data.size() >= kBatchBytes || current_->fields.size() >= kBatchFields) {
    current_->inputEnd = consumed_;
    auto next = std::make_unique<Batch>();
    next->firstRecord = records_ + 1;
    ready_.push_back(std::move(current_));
    current_ = std::move(next);
  }
}

int CsvReader::ByteAt(std::uint64_t offset) const {
  if (chunk_ != nullptr && offset >= consumed_ && offset - consumed_ < chunkLength_) {
    return static_cast<unsigned char>(chunk_[offset - consumed_]);
  }
  return offset == savedOffset_ ? savedByte_ : -1;
}

void CsvReader::OnField(const char* text, std::size_t length) {
  StartRecordIfNeeded();
  lastEndedCr_ = false;
  FieldRef field;
  field.offset = current_->data.size();
  field.length = length;
  field.quoted = ByteAt(cursor_) == '"';
  cursor_ += length;
  if (field.quoted) cursor_ += 2 + static_cast<std::uint64_t>(std::count(text, text + length, '"'));
  // The byte that ended the field is in the chunk being parsed.
  if (ByteAt(cursor_) == static_cast<unsigned char>(csv_get_delim(&parser_))) ++cursor_;
  if (length > kMaxValueBytes) {
    FailLimit("a field longer than " + std::to_string(kMaxValueBytes / kMiB) +
              " MiB, the most a value may hold");
    return;
  }
  if (recordFields_ >= kMaxRowFields) {
    FailLimit("more than " + std::to_string(kMaxRowFields) + " fields, the most a row may hold");
    return;
  }
  if (length > 0) Append(current_->data, text, length);
  line_ += static_cast<std::uint64_t>(std::count(text, text + length, '\n'));
  current_->fields.push_back(field);
  ++recordFields_;
}

void CsvReader::OnRecordEnd(int terminator) {
  if (terminator >= 0) ++cursor_;  // each "\r" and "\n" comes on its own
  if (terminator == '\n' && !inRecord_ && lastEndedCr_) {
    // The second half of "\r\n": it belongs to the record before.
    // Batches close only when a record starts, so that record is still here.
    lastEndedCr_ = false;
    current_->records.back().end = Terminator::CrLf;
    rowStart_ = cursor_;
    return;
  }
  StartRecordIfNeeded();
  Record record;
  record.fieldCount = recordFields_;
  record.firstField = current_->fields.size() - recordFields_;
  record.line = recordLine_;
  record.end = terminator == '\n'   ? Terminator::Lf
               : terminator == '\r' ? Terminator::Cr
                                    : Terminator::None;
  current_->records.push_back(record);
  ++records_;
  if (record.end != Terminator::None) ++line_;
  lastEndedCr_ = record.end == Terminator::Cr;
  inRecord_ = false;
  rowStart_ = cursor_;
}

void CsvReader::Fail(const std::string& why) {
  // The fields of the record that could not be read are dropped.
  if (inRecord_) current_->fields.resize(current_->fields.size() - recordFields_);
  current_->fatal = "row " + std::to_string(records_ + 1) + " (line " +
                    std::to_string(inRecord_ ? recordLine_ : line_) + "): " + why;
  end_ = true;
  failed_ = true;
}

void CsvReader::FailLimit(const std::string& what) {
  Fail(what);
  // Nothing of the batch that holds the row is written.
  current_->records.clear();
  current_->fields.clear();
  current_->data.clear();
}

void CsvReader::ParseChunk(char* chunk, std::size_t got) {
  chunk_ = chunk;
  chunkLength_ = got;
  std::size_t skip = 0;
  if (consumed_ == 0 && options_.byteOrderMark && StartsWithByteOrderMark(chunk, got)) {
    current_->lead.assign(kByteOrderMark, kByteOrderMarkLength);
    skip = kByteOrderMarkLength;
    cursor_ = rowStart_ = skip;
  }
  const std::size_t parsed =
      csv_parse(&parser_, chunk + skip, got - skip, FieldCallback, RecordCallback, this);
  if (outOfMemory_ || (parsed != got - skip && csv_error(&parser_) == CSV_ENOMEM)) {
    throw std::bad_alloc();
  }
  if (parsed != got - skip && !failed_) {
    Fail(std::string("not valid CSV: ") + csv_strerror(csv_error(&parser_)));
  }
  if (!failed_ && consumed_ + got - rowStart_ > kMaxRowBytes) {
    FailLimit("longer than " + std::to_string(kMaxRowBytes / kMiB) +
              " MiB, the most a row may hold");
  }
  if (cursor_ >= consumed_ && cursor_ - consumed_ < got) {
    // A field begins here and ends in a later chunk.
    savedOffset_ = cursor_;
    savedByte_ = static_cast<unsigned char>(chunk[cursor_ - consumed_]);
  }
  chunk_ = nullptr;
  consumed_ += got;
  // The chunk is in the batch now, and libcsv's buffer beyond the field it
  // is reading holds the fields before: both wiped before the next read,
  // which may wait for long.
  Wipe(chunk, got);
  if (parser_.entry_buf != nullptr)
    Wipe(parser_.entry_buf + parser_.entry_pos, parser_.entry_size - parser_.entry_pos);
}

std::unique_ptr<Batch> CsvReader::Next() {
  char chunk[kChunk];
  // It holds input, passwords among it, on every way out.
  const WipeOnExit<decltype(chunk)> wipeChunk(chunk);
  while (ready_.empty() && !end_) {
    const long got = ReadSome(fd_, chunk, sizeof chunk);
    if (got > 0) {
      ParseChunk(chunk, static_cast<std::size_t>(got));
      continue;
    }
    if (got < 0) {
      Fail(std::string("cannot read the input: ") + std::strerror(errno));
    } else if (csv_fini(&parser_, FieldCallback, RecordCallback, this) != 0 && !failed_) {
      Fail(std::string("not valid CSV: ") + csv_strerror(csv_error(&parser_)));
    }
    if (outOfMemory_) throw std::bad_alloc();
    end_ = true;
  }
  if (!ready_.empty()) {
    auto batch = std::move(ready_.front());
    ready_.pop_front();
    return batch;
  }
  if (current_ == nullptr) return nullptr;
  current_->inputEnd = consumed_;
  if (current_->records.empty() && current_->fatal.empty() && current_->lead.empty()) {
    current_.reset();
  }
  return std::move(current_);
}

}  // namespace qxencode
