// Input records in batches: the unit that a reader fills, a worker converts
// and the writer puts out in input order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/secret.h"
#include "core/text_check.h"

namespace qxencode {

enum class Terminator : std::uint8_t { None, Lf, CrLf, Cr };

struct FieldRef {
  std::size_t offset = 0;  // into Batch::data
  std::size_t length = 0;
  bool quoted = false;
};

// What became of a record, as the worker decided.
enum class Outcome : std::uint8_t {
  Converted,
  Absent,   // a blank line or an empty field: passed on unchanged
  Header,   // passed on unchanged
  Refused,  // counted among the failures
};

struct Record {
  std::size_t firstField = 0;  // into Batch::fields
  std::size_t fieldCount = 0;  // 0 for a blank line of a CSV file
  Terminator end = Terminator::Lf;
  bool header = false;        // the first record that is not blank, with --header
  bool beforeHeader = false;  // blank, or of spaces and tabs only, before it: passed on
  Outcome outcome = Outcome::Converted;
  std::uint64_t line = 0;  // where the record starts, from 1
};

struct Failure {
  std::size_t record = 0;  // index into Batch::records
  std::string message;
};

struct Batch {
  std::uint64_t firstRecord = 1;  // number of records[0] in the input, from 1
  std::uint64_t inputEnd = 0;     // input bytes read once this batch is done
  std::string lead;               // written before the first record: the input's byte-order mark
  SecretBytes data;
  std::vector<FieldRef> fields;
  std::vector<Record> records;
  std::string fatal;  // a reading error after the last record: the run stops
  std::string lost;   // a Fatal result of a conversion: nothing of the batch is written

  // Filled by the worker.
  SecretBytes output;
  std::vector<std::size_t> recordEnds;  // end of each converted record in output
  std::vector<Failure> failures;
  TextCount text;  // the plaintexts of a re-encoding, for the writer's check
};

// Batches are closed at whichever comes first; a reader may be given fewer
// records a batch. The fields bound a batch of rows with many empty fields.
constexpr std::size_t kBatchRecords = 1024;
constexpr std::size_t kBatchBytes = 1 << 20;
constexpr std::size_t kBatchFields = 1 << 16;

struct ReaderOptions {
  std::size_t recordsPerBatch = kBatchRecords;  // fewer where a value costs milliseconds
  // A UTF-8 byte-order mark at the start is not part of the first value:
  // it is handed on as the lead. Raw values are read as bytes, a mark's
  // included.
  bool byteOrderMark = true;
};

class Reader {
 public:
  virtual ~Reader() = default;
  // The next batch, or null at the end. A batch with `fatal` set is the last.
  virtual std::unique_ptr<Batch> Next() = 0;
};

const char* TerminatorText(Terminator t);

// A blank line: no field at all, or in line mode an empty one.
inline bool IsBlank(const Batch& batch, const Record& r) {
  if (r.fieldCount == 0) return true;
  const FieldRef& f = batch.fields[r.firstField];
  return r.fieldCount == 1 && f.length == 0 && !f.quoted;
}

// Blank to the eye: every field unquoted and of spaces and tabs only.
inline bool LooksBlank(const Batch& batch, const Record& r) {
  for (std::size_t k = 0; k < r.fieldCount; ++k) {
    const FieldRef& f = batch.fields[r.firstField + k];
    if (f.quoted) return false;
    for (std::size_t i = 0; i < f.length; ++i) {
      const char c = batch.data[f.offset + i];
      if (c != ' ' && c != '\t') return false;
    }
  }
  return true;
}

// The UTF-8 byte-order mark. At the start of the input it is not part of the
// first value: it is put back in front of the output as it came.
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
constexpr std::size_t kByteOrderMarkLength = 3;

inline bool StartsWithByteOrderMark(const char* p, std::size_t n) {
  return n >= kByteOrderMarkLength && std::memcmp(p, kByteOrderMark, kByteOrderMarkLength) == 0;
}

}  // namespace qxencode
