/*
 * Converts one batch in a single pass over its records and leaves the results in the batch itself.
 * With a header, MarkHeader has to run first, because ProcessBatch reads the flag it sets. Each
 * record is then classed as header, absent or to be converted; a converted record's selected field
 * goes through Convert, and the record is put together again in batch.output with its own
 * terminator. Passed-on records skip the conversion but take the same output path, so recordEnds
 * gains an entry for them too.
 */
#include "stream/process.h"

#include <csv.h>

#include <cstring>
#include <string>

#include "core/target_form.h"
#include "core/text_check.h"

namespace qxencode {

namespace {

bool HasLineBreak(const char* p, std::size_t n) {
  return std::memchr(p, '\n', n) != nullptr || std::memchr(p, '\r', n) != nullptr;
}

bool NeedsQuotes(const char* p, std::size_t n, char delimiter) {
  return HasLineBreak(p, n) || std::memchr(p, '"', n) != nullptr ||
         std::memchr(p, delimiter, n) != nullptr;
}

void AppendField(SecretBytes& out, const char* p, std::size_t n, bool quote) {
  if (!quote) {
    Append(out, p, n);
    return;
  }
  // libcsv doubles the quotes inside and puts the field in quotes; it writes
  // nothing at all for a null source, which an empty vector may give.
  if (n == 0) p = "";
  // The first call has no buffer and only returns the size needed, the second fills the room added
  // at the end of out. A field a"b needs 6 bytes, as "a""b".
  const std::size_t need = csv_write2(nullptr, 0, p, n, '"');
  const std::size_t start = out.size();
  out.resize(start + need);
  csv_write2(out.data() + start, need, p, n, '"');
}

void AppendTerminator(SecretBytes& out, Terminator t) {
  const char* text = TerminatorText(t);
  Append(out, text, std::strlen(text));
}

// The index is relative to the batch: firstRecord 1001 and index 4 give row 1005. s.column counts
// from 0, so 2 is reported as column 3.
std::string Where(const ProcessSettings& s, const Batch& batch, std::size_t index) {
  const Record& r = batch.records[index];
  if (!s.csv) return "line " + std::to_string(r.line);
  return "row " + std::to_string(batch.firstRecord + index) + " (line " + std::to_string(r.line) +
         "), column " + std::to_string(s.column + 1);
}

}  // namespace

namespace {

// Converts the batch's records; counts the plaintexts of a re-encoding in
// text when it is given.
void ConvertRecords(const ProcessSettings& s, Batch& batch, Scratch& scratch, TextCount* text) {
  SecretBytes& out = batch.output;
  SecretBytes value, plain;
  std::string why, ignored;
  for (std::size_t i = 0; i < batch.records.size(); ++i) {
    Record& r = batch.records[i];
    // An absent value, a blank line or an empty field, is passed on as it is.
    const bool absent =
        !r.header && (r.fieldCount == 0 || (r.fieldCount > s.column &&
                                            batch.fields[r.firstField + s.column].length == 0));
    const bool passThrough = r.header || absent;
    r.outcome = r.header ? Outcome::Header : absent ? Outcome::Absent : Outcome::Converted;
    bool converted = false;
    bool failed = false;
    value.clear();
    if (!passThrough) {
      // Must come before the lookup below: all records share batch.fields, so in a short row
      // firstField + column would point past its own fields.
      if (r.fieldCount <= s.column) {
        why = "the row has " + std::to_string(r.fieldCount) + " field" +
              (r.fieldCount == 1 ? "" : "s") + ", no column " + std::to_string(s.column + 1);
        failed = true;
      } else {
        const FieldRef& f = batch.fields[r.firstField + s.column];
        converted = Convert(s.job, batch.data.data() + f.offset, f.length, scratch, value, why);
        // Counted before the line-break check, so a plaintext still counts when its new value is
        // refused there.
        if (text != nullptr && f.length > 0) {
          // A re-encoding leaves the plaintext in scratch.plain; a refused
          // value is decoded on its own.
          if (converted) {
            text->Add(scratch.plain.data(), scratch.plain.size());
          } else if (DecodeStored(s.job.method, s.job.format, s.job.key, true,
                                  batch.data.data() + f.offset, f.length, scratch, plain,
                                  ignored)) {
            text->Add(plain.data(), plain.size());
          }
        }
        if (converted && !s.csv && HasLineBreak(value.data(), value.size())) {
          why =
              "the new value holds a line break, which would split the line; use --csv, or "
              "--format hex for raw values";
          converted = false;
        }
        failed = !converted;
      }
    }
    if (failed) {
      r.outcome = Outcome::Refused;
      batch.failures.push_back({i, Where(s, batch, i) + ": " + why});
      if (!s.keepGoing) return;
      // With keepGoing the record is still written. The line-break check can leave a finished
      // value here, which must not reach the output, so a refused value comes out empty.
      value.clear();
    }
    if (!s.csv) {
      if (passThrough) {
        const FieldRef& f = batch.fields[r.firstField];
        Append(out, batch.data.data() + f.offset, f.length);
      } else {
        Append(out, value.data(), value.size());
      }
    } else {
      for (std::size_t k = 0; k < r.fieldCount; ++k) {
        if (k > 0) out.push_back(s.delimiter);
        const FieldRef& f = batch.fields[r.firstField + k];
        // In a row too short for the column, k never reaches it, so a refused short row keeps its
        // fields as they were.
        if (k == s.column && !passThrough && r.fieldCount > s.column) {
          AppendField(out, value.data(), value.size(),
                      f.quoted || NeedsQuotes(value.data(), value.size(), s.delimiter));
        } else {
          AppendField(out, batch.data.data() + f.offset, f.length, f.quoted);
        }
      }
    }
    AppendTerminator(out, r.end);
    // Taken after the terminator, so record i's output runs from the previous end, or 0, up to
    // this one.
    batch.recordEnds.push_back(out.size());
  }
}

}  // namespace

bool ChecksText(const ProcessSettings& s) {
  return s.job.operation == Operation::ReEncode && !s.binaryPlaintexts;
}

void ProcessBatch(const ProcessSettings& s, Batch& batch, Scratch& scratch) {
  ConvertRecords(s, batch, scratch, ChecksText(s) ? &batch.text : nullptr);
}

// found carries over between batches: if every record here is blank it stays false and the search
// goes on in the next batch.
void MarkHeader(Batch& batch, bool& found) {
  for (Record& r : batch.records) {
    if (found) return;
    if (!IsBlank(batch, r)) r.header = found = true;
  }
}

}  // namespace qxencode
