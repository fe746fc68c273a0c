#include "stream/line_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/limits.h"
#include "stream/input.h"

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

LineReader::LineReader(int fd, const ReaderOptions& options)
    : fd_(fd), options_{std::max(options.recordsPerBatch, std::size_t{1}), options.byteOrderMark} {}

void LineReader::Fill() {
  // Keep only the unfinished line, once what was taken is worth moving: a
  // long line read in short pieces is then copied once, not once a piece.
  // What was taken is in its batch: here it is wiped before the read, which
  // may wait for long.
  if (pos_ >= kChunk || pos_ == buffer_.size()) {
    const std::size_t had = buffer_.size();
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(pos_));
    Wipe(buffer_.data() + buffer_.size(), had - buffer_.size());
    pos_ = 0;
  } else {
    Wipe(buffer_.data(), pos_);
  }
  const std::size_t old = buffer_.size();
  buffer_.resize(old + kChunk);
  const long got = ReadSome(fd_, buffer_.data() + old, kChunk);
  buffer_.resize(old + static_cast<std::size_t>(std::max(got, 0L)));
  if (got <= 0) {
    end_ = true;
    if (got < 0) error_ = std::string("cannot read the input: ") + std::strerror(errno);
  }
}

bool LineReader::TakeLine(Batch& batch, std::size_t& span, std::size_t& scanFrom) {
  std::size_t length = 0, taken = 0;
  Terminator end = Terminator::Lf;
  for (;;) {
    const char* start = buffer_.data() + pos_;
    const std::size_t avail = buffer_.size() - pos_;
    const std::size_t skip = scanFrom - pos_;
    const void* nl = avail > skip ? std::memchr(start + skip, '\n', avail - skip) : nullptr;
    if (nl != nullptr) {
      length = static_cast<std::size_t>(static_cast<const char*>(nl) - start);
      taken = length + 1;
      if (length > 0 && start[length - 1] == '\r') {
        --length;
        end = Terminator::CrLf;
      }
    }
    // An unfinished line may still lose a CR to its terminator.
    const bool tooLong =
        nl != nullptr ? length > kMaxLineBytes : avail > kMaxLineBytes + (end_ ? 0 : 1);
    if (tooLong) {
      tooLong_ = true;
      error_ = "line " + std::to_string(line_ + 1) + ": longer than " +
               std::to_string(kMaxLineBytes / kMiB) + " MiB, the most a line may hold";
      return false;
    }
    if (nl != nullptr) break;
    if (end_) {
      if (avail == 0) return false;
      length = taken = avail;
      end = Terminator::None;
      break;
    }
    // Whole lines are copied into the batch at once, not one by one.
    Append(batch.data, buffer_.data() + span, pos_ - span);
    Fill();  // may move the unfinished line to the front, already scanned
    span = pos_;
    scanFrom = pos_ + avail;
  }
  FieldRef field;
  field.offset = batch.data.size() + (pos_ - span);
  field.length = length;
  Record record;
  record.firstField = batch.fields.size();
  record.fieldCount = 1;
  record.end = end;
  record.line = ++line_;
  batch.fields.push_back(field);
  batch.records.push_back(record);
  pos_ += taken;
  scanFrom = pos_;
  consumed_ += taken;
  return true;
}

std::unique_ptr<Batch> LineReader::Next() {
  if (done_) return nullptr;
  if (!leadChecked_) {
    while (buffer_.size() < kByteOrderMarkLength && !end_) Fill();
    leadChecked_ = true;
    if (options_.byteOrderMark && StartsWithByteOrderMark(buffer_.data(), buffer_.size())) {
      lead_ = true;
      pos_ = consumed_ = kByteOrderMarkLength;
    }
  }
  if (end_ && pos_ == buffer_.size() && error_.empty() && !lead_) return nullptr;
  auto batch = std::make_unique<Batch>();
  batch->firstRecord = line_ + 1;
  batch->records.reserve(options_.recordsPerBatch);
  batch->fields.reserve(options_.recordsPerBatch);
  std::size_t span = pos_, scanFrom = pos_;
  while (batch->records.size() < options_.recordsPerBatch &&
         batch->data.size() + (pos_ - span) < kBatchBytes && TakeLine(*batch, span, scanFrom)) {
  }
  Append(batch->data, buffer_.data() + span, pos_ - span);
  batch->inputEnd = consumed_;
  batch->fatal = error_;
  done_ = !error_.empty();
  if (tooLong_) {
    // Nothing of the batch that holds it is written.
    batch->records.clear();
    batch->fields.clear();
    batch->data.clear();
  }
  if (lead_) {
    batch->lead.assign(kByteOrderMark, kByteOrderMarkLength);
    lead_ = false;
  }
  if (batch->records.empty() && batch->fatal.empty() && batch->lead.empty()) return nullptr;
  return batch;
}

}  // namespace qxencode
