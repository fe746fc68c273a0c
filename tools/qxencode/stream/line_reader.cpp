/*
 * Cuts the input into batches of lines. Next searches the buffer for newlines from pos_ and calls
 * Fill when an unfinished line needs more bytes; lines taken stay in the buffer until a flush
 * copies them as one run. A read error travels as `fatal` in the batch that holds the last lines
 * read, and Next returns null from then on.
 */
#include "stream/line_reader.h"

#include <cerrno>
#include <cstring>

namespace qxencode {

namespace {
constexpr std::size_t kChunk = 256 * 1024;
}

const char* TerminatorText(Terminator t) {
  switch (t) {
    case Terminator::Lf:
      return "\n";
    case Terminator::CrLf:
      return "\r\n";
    case Terminator::Cr:
      return "\r";
    case Terminator::None:
      break;
  }
  return "";
}

void LineReader::Fill() {
  // Keep only the unfinished line.
  buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(pos_));
  pos_ = 0;
  const std::size_t old = buffer_.size();
  buffer_.resize(old + kChunk);
  const std::size_t got = std::fread(buffer_.data() + old, 1, kChunk, in_);
  buffer_.resize(old + got);
  // Checked once, on the first read: fread returns fewer than three bytes only at the end or on an
  // error, so the mark is never split.
  if (consumed_ == 0 && pos_ == 0 && !leadChecked_) {
    leadChecked_ = true;
    if (StartsWithByteOrderMark(buffer_.data(), buffer_.size())) {
      lead_ = true;
      pos_ = kByteOrderMarkLength;
      consumed_ = kByteOrderMarkLength;
    }
  }
  if (got == 0) {
    end_ = true;
    if (std::ferror(in_) != 0)
      error_ = std::string("cannot read the input: ") + std::strerror(errno);
  }
}

std::unique_ptr<Batch> LineReader::Next() {
  if (done_ || (end_ && pos_ == buffer_.size())) return nullptr;
  auto batch = std::make_unique<Batch>();
  batch->firstRecord = line_ + 1;
  batch->records.reserve(recordsPerBatch_);
  batch->fields.reserve(recordsPerBatch_);
  // Whole lines are copied into the batch at once, not one by one.
  std::size_t span = pos_;
  auto flush = [&] {
    Append(batch->data, buffer_.data() + span, pos_ - span);
    span = pos_;
  };
  std::size_t scanFrom = pos_;
  // The size is tested before a line is added, so a 3 MB line still goes whole into one batch.
  while (batch->records.size() < recordsPerBatch_ &&
         batch->data.size() + (pos_ - span) < kBatchBytes) {
    const char* start = buffer_.data() + pos_;
    const std::size_t avail = buffer_.size() - pos_;
    // Bytes of an unfinished line already searched are skipped, so a long line is not rescanned
    // after every Fill.
    const std::size_t skip = scanFrom - pos_;
    const void* nl = avail > skip ? std::memchr(start + skip, '\n', avail - skip) : nullptr;
    std::size_t length = 0;
    std::size_t taken = 0;
    Terminator end = Terminator::Lf;
    if (nl != nullptr) {
      length = static_cast<std::size_t>(static_cast<const char*>(nl) - start);
      taken = length + 1;
      // For "ab\r\n" the newline is at 3: taken is 4, length drops to 2.
      if (length > 0 && start[length - 1] == '\r') {
        --length;
        end = Terminator::CrLf;
      }
    } else if (!end_) {
      // Fill erases everything before pos_, so the lines taken must be copied first.
      flush();
      Fill();  // moves the unfinished line to the front, already scanned
      span = pos_;
      scanFrom = pos_ + avail;
      continue;
    } else if (avail > 0) {
      // No newline follows, so a final "\r" stays part of the value.
      length = avail;
      taken = avail;
      end = Terminator::None;
    } else {
      break;
    }
    FieldRef field;
    // Where the line will be after the next flush: with 100 bytes copied and 20 pending, 120.
    field.offset = batch->data.size() + (pos_ - span);
    field.length = length;
    Record record;
    record.firstField = batch->fields.size();
    record.fieldCount = 1;
    record.end = end;
    record.line = ++line_;
    batch->fields.push_back(field);
    batch->records.push_back(record);
    pos_ += taken;
    scanFrom = pos_;
    consumed_ += taken;
  }
  flush();
  batch->inputEnd = consumed_;
  batch->fatal = error_;
  done_ = !error_.empty();
  if (lead_) {
    batch->lead.assign(kByteOrderMark, kByteOrderMarkLength);
    lead_ = false;
  }
  // An input of nothing but a byte-order mark still yields a batch, without records, to carry it.
  if (batch->records.empty() && batch->fatal.empty() && batch->lead.empty()) return nullptr;
  return batch;
}

}  // namespace qxencode
