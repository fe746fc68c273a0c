// SplitReader: the records of another reader, in the same order with the
// same fields and numbers, in batches of at most the given count.
#include "stream/split_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "stream/csv_reader.h"
#include "stream/line_reader.h"

namespace qxencode {
namespace {

std::FILE* FileWith(const std::string& content) {
  std::FILE* f = std::tmpfile();
  std::fwrite(content.data(), 1, content.size(), f);
  std::rewind(f);
  return f;
}

// Every record as "number line terminator|field|field...", quoted fields in
// quotes, and the fatal message last; limit is the largest batch allowed.
std::vector<std::string> Flatten(Reader& reader, std::size_t limit) {
  std::vector<std::string> out;
  std::uint64_t next = 1;
  while (auto batch = reader.Next()) {
    EXPECT_LE(batch->records.size(), limit);
    EXPECT_EQ(batch->firstRecord, next);
    next += batch->records.size();
    if (!batch->lead.empty()) out.push_back("lead " + batch->lead);
    for (std::size_t i = 0; i < batch->records.size(); ++i) {
      const Record& r = batch->records[i];
      std::string row = std::to_string(batch->firstRecord + i) + " " + std::to_string(r.line) +
                        " " + TerminatorText(r.end);
      for (std::size_t k = 0; k < r.fieldCount; ++k) {
        const FieldRef& f = batch->fields[r.firstField + k];
        const std::string text(batch->data.data() + f.offset, f.length);
        row += "|" + (f.quoted ? "\"" + text + "\"" : text);
      }
      out.push_back(row);
    }
    if (!batch->fatal.empty()) out.push_back("fatal: " + batch->fatal);
  }
  return out;
}

TEST(ToolSplitReader, SameRecordsInSmallBatches) {
  // A byte-order mark, blank lines, a quoted field over two lines, "\r\n",
  // more rows than a reader's batch, and a malformed row at the end.
  std::string csv = "\xEF\xBB\xBFid,pw,note\r\n\n1,\"a,b\",\"two\nlines\"\n";
  for (int i = 2; i < 2500; ++i) {
    csv += std::to_string(i) + ",pw" + std::to_string(i) + (i % 7 == 0 ? ",\n\n" : ",x\n");
  }
  const std::string bad = csv + "9,\"open\n";
  for (const std::string* text : std::vector<const std::string*>{&csv, &bad}) {
    for (std::size_t limit : std::vector<std::size_t>{1, 3, 8, 5000}) {
      std::FILE* a = FileWith(*text);
      std::FILE* b = FileWith(*text);
      CsvReader direct(a, ',');
      CsvReader inner(b, ',');
      SplitReader split(inner, limit);
      const std::vector<std::string> expected = Flatten(direct, kBatchRecords);
      EXPECT_EQ(Flatten(split, limit), expected) << "limit " << limit;
      std::fclose(a);
      std::fclose(b);
    }
  }
  std::FILE* a = FileWith("x\n\ny\r\nz");
  std::FILE* b = FileWith("x\n\ny\r\nz");
  LineReader direct(a);
  LineReader inner(b);
  SplitReader split(inner, 2);
  EXPECT_EQ(Flatten(split, 2), Flatten(direct, kBatchRecords));
  std::fclose(a);
  std::fclose(b);
}

}  // namespace
}  // namespace qxencode
