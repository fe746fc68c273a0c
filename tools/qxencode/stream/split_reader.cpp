/*
 * Hands on the inner reader's batches in pieces of at most records_ records, in the same order. A
 * larger batch stays in pending_ while next_ moves through it, and the inner reader is asked again
 * only once it is used up.
 */
#include "stream/split_reader.h"

#include <algorithm>

namespace qxencode {

std::unique_ptr<Batch> SplitReader::Next() {
  if (pending_ == nullptr || next_ == pending_->records.size()) {
    pending_ = inner_.Next();
    next_ = 0;
    if (pending_ == nullptr) return nullptr;
    // Small batches, empty ones included, pass through uncopied; the move leaves pending_ null, so
    // the next call reads again.
    if (pending_->records.size() <= records_) return std::move(pending_);
  }
  const Batch& whole = *pending_;
  const std::size_t first = next_;
  const std::size_t last = std::min(first + records_, whole.records.size());
  next_ = last;
  // Fields, and the bytes they point to, lie in record order.
  const std::size_t fieldStart = whole.records[first].firstField;
  const Record& end = whole.records[last - 1];
  const std::size_t fieldEnd = end.firstField + end.fieldCount;
  std::size_t dataStart = 0, dataEnd = 0;
  if (fieldEnd > fieldStart) {
    dataStart = whole.fields[fieldStart].offset;
    dataEnd = whole.fields[fieldEnd - 1].offset + whole.fields[fieldEnd - 1].length;
  }

  auto part = std::make_unique<Batch>();
  part->firstRecord = whole.firstRecord + first;
  part->inputEnd = whole.inputEnd;
  if (first == 0) part->lead = whole.lead;
  Append(part->data, whole.data.data() + dataStart, dataEnd - dataStart);
  for (std::size_t f = fieldStart; f < fieldEnd; ++f) {
    FieldRef field = whole.fields[f];
    // Offsets become relative to the part's own data: with dataStart 500, offset 520 becomes 20.
    field.offset -= dataStart;
    part->fields.push_back(field);
  }
  for (std::size_t r = first; r < last; ++r) {
    Record record = whole.records[r];
    record.firstField -= fieldStart;
    part->records.push_back(record);
  }
  // Only the last part carries fatal, after all records read before it. The reset comes last
  // because whole refers into pending_.
  if (last == whole.records.size()) {
    part->fatal = whole.fatal;
    pending_.reset();
  }
  return part;
}

}  // namespace qxencode
