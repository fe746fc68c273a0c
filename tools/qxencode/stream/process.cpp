#include "stream/process.h"

#include <csv.h>

#include <cstring>
#include <string>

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

// A line holds no line break: a value that holds one, read or written,
// could not come back as it went in.
constexpr const char* kLineBreakRead =
    "the value holds a line break (CR), which line mode cannot write back; use --csv";
constexpr const char* kLineBreakWritten =
    "the new value holds a line break (CR or LF), which would split the line; use --csv";

// The converted field of record r into value; a refusal's reason in why.
Result ConvertField(const ProcessSettings& s, Batch& batch, const Record& r, Scratch& scratch,
                    SecretBytes& value) {
  if (r.fieldCount <= s.column) {
    return Result::Refused("the row has " + std::to_string(r.fieldCount) + " field" +
                           (r.fieldCount == 1 ? "" : "s") + ", no column " +
                           std::to_string(s.column + 1));
  }
  const FieldRef& f = batch.fields[r.firstField + s.column];
  const char* text = batch.data.data() + f.offset;
  if (!s.csv && std::memchr(text, '\r', f.length) != nullptr)
    return Result::Refused(kLineBreakRead);
  value.clear();
  const Result r1 = Convert(s.conversion, text, f.length, scratch, value, batch.text);
  if (r1.ok() && !s.csv && HasLineBreak(value.data(), value.size()))
    return Result::Refused(kLineBreakWritten);
  return r1;
}

void AppendRecord(const ProcessSettings& s, const Batch& batch, const Record& r,
                  const SecretBytes& value, bool passThrough, SecretBytes& out) {
  if (!s.csv) {
    if (passThrough) {
      const FieldRef& f = batch.fields[r.firstField];
      Append(out, batch.data.data() + f.offset, f.length);
    } else {
      Append(out, value.data(), value.size());
    }
    return;
  }
  for (std::size_t k = 0; k < r.fieldCount; ++k) {
    if (k > 0) out.push_back(s.delimiter);
    const FieldRef& f = batch.fields[r.firstField + k];
    if (k == s.column && !passThrough) {
      AppendField(out, value.data(), value.size(),
                  f.quoted || NeedsQuotes(value.data(), value.size(), s.delimiter));
    } else {
      AppendField(out, batch.data.data() + f.offset, f.length, f.quoted);
    }
  }
}

}  // namespace

void ProcessBatch(const ProcessSettings& s, Batch& batch, Scratch& scratch) {
  SecretBytes value;
  for (std::size_t i = 0; i < batch.records.size(); ++i) {
    Record& r = batch.records[i];
    // Blank lines and empty fields are absent values: passed on as they are.
    const bool absent =
        !r.header &&
        (r.beforeHeader || r.fieldCount == 0 ||
         (r.fieldCount > s.column && batch.fields[r.firstField + s.column].length == 0));
    bool passThrough = r.header || absent;
    r.outcome = r.header ? Outcome::Header : absent ? Outcome::Absent : Outcome::Converted;
    value.clear();
    if (!passThrough) {
      const Result result = ConvertField(s, batch, r, scratch, value);
      if (result.fatal()) {
        batch.lost = result.reason();
        return;
      }
      if (!result.ok()) {
        r.outcome = Outcome::Refused;
        batch.failures.push_back({i, Where(s, batch, i) + ": " + result.reason()});
        if (!s.keepGoing) return;
        value.clear();
        // A row without the column is passed on unchanged.
        passThrough = r.fieldCount <= s.column;
      }
    }
    AppendRecord(s, batch, r, value, passThrough, batch.output);
    AppendTerminator(batch.output, r.end);
    batch.recordEnds.push_back(batch.output.size());
  }
}

void MarkHeader(Batch& batch, bool& found) {
  for (Record& r : batch.records) {
    if (found) return;
    if (IsBlank(batch, r) || LooksBlank(batch, r)) {
      r.beforeHeader = true;
    } else {
      r.header = found = true;
    }
  }
}

}  // namespace qxencode
