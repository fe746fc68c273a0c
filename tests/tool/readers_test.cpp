// The readers: what each record holds, across chunk and batch boundaries.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/limits.h"
#include "stream/csv_reader.h"
#include "stream/line_reader.h"

namespace qxencode {
namespace {

// Checks the CSV and line readers by writing input to a temporary file, draining a reader through
// Next and comparing what comes out. ReadAll copies the batches into plain Row values and, on the
// way, checks the rules that hold between batches. The tests then compare those rows with
// hand-written ones, or a run in small batches with a run at the default size. The byte-order mark
// test instead looks at the first batch directly. The test that opens a file also closes it, after
// reading.
struct Row {
  std::vector<std::string> fields;  // a quoted field is shown in quotes
  Terminator end;
  // The input line the record starts on, which runs ahead of the record number once a quoted field
  // has spanned lines.
  std::uint64_t line;
  bool operator==(const Row& o) const {
    return fields == o.fields && end == o.end && line == o.line;
  }
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in Row's namespace; failed
// comparisons then print readable rows.
void PrintTo(const Row& r, std::ostream* os) {
  *os << "line " << r.line << " " << static_cast<int>(r.end) << ":";
  for (const std::string& f : r.fields) *os << " [" << f << "]";
}

// The caller must close the file. tmpfile opens in binary mode, so "\r\n" reaches the reader
// unchanged, and the rewind is required between writing and reading the same stream.
std::FILE* FileWith(const std::string& content) {
  std::FILE* f = std::tmpfile();
  std::fwrite(content.data(), 1, content.size(), f);
  std::rewind(f);
  return f;
}

std::unique_ptr<Reader> Open(bool csv, std::FILE* f, const ReaderOptions& options = {}) {
  if (csv) return std::make_unique<CsvReader>(fileno(f), ',', options);
  return std::make_unique<LineReader>(fileno(f), options);
}

struct Contents {
  std::vector<Row> rows;
  std::string lead;                     // only the first batch may carry it
  std::string fatal;                    // only the last batch may carry it
  std::vector<std::size_t> batchSizes;  // records in each batch
};

// Every batch of the reader, whose records are numbered on from the batch
// before and are at most limit.
Contents ReadAll(Reader& reader, std::size_t limit = kBatchRecords) {
  Contents c;
  std::uint64_t expectedFirst = 1;
  while (auto batch = reader.Next()) {
    // fatal still holds the previous batch's message here, so a non-empty one means the reader
    // went on after failing.
    EXPECT_TRUE(c.fatal.empty()) << "a batch after the one that failed";
    EXPECT_EQ(batch->firstRecord, expectedFirst);
    EXPECT_LE(batch->records.size(), limit);
    if (!batch->lead.empty()) {
      // batchSizes is filled further down, so it is empty only while the first batch is being
      // handled.
      EXPECT_TRUE(c.batchSizes.empty()) << "a lead after the first batch";
      c.lead = batch->lead;
    }
    expectedFirst += batch->records.size();
    c.batchSizes.push_back(batch->records.size());
    for (const Record& r : batch->records) {
      Row row{{}, r.end, r.line};
      for (std::size_t k = 0; k < r.fieldCount; ++k) {
        const FieldRef& f = batch->fields[r.firstField + k];
        // Fields are offsets into the batch's shared data, and the batch is gone after this
        // iteration, so the text is copied out.
        const std::string text(batch->data.data() + f.offset, f.length);
        // The added quotes keep a quoted empty field, shown as two quote marks, distinct from an
        // unquoted empty one.
        row.fields.push_back(f.quoted ? "\"" + text + "\"" : text);
      }
      c.rows.push_back(row);
    }
    c.fatal = batch->fatal;
  }
  return c;
}

TEST(ToolCsvReader, FieldsQuotingTerminatorsAndLines) {
  const std::string big(100000, 'x');  // longer than a read chunk
  const std::string input =
      "id,pw,note\r\n"
      "1,\"a,b\",\"say \"\"hi\"\"\"\r\n"
      "\r\n"
      "2,\"multi\nline\", spaced \n"
      "3,\"" +
      big +
      "\",\"\"\r"
      "4,,\n"
      "5," +
      big + ",end";
  std::FILE* f = FileWith(input);
  CsvReader reader(fileno(f), ',', ReaderOptions{});
  const std::vector<Row> rows = ReadAll(reader).rows;
  std::fclose(f);
  const std::vector<Row> expected = {
      {{"id", "pw", "note"}, Terminator::CrLf, 1},
      {{"1", "\"a,b\"", "\"say \"hi\"\""}, Terminator::CrLf, 2},
      {{}, Terminator::CrLf, 3},
      {{"2", "\"multi\nline\"", " spaced "}, Terminator::Lf, 4},
      {{"3", "\"" + big + "\"", "\"\""}, Terminator::Cr, 6},
      {{"4", "", ""}, Terminator::Lf, 7},
      {{"5", big, "end"}, Terminator::None, 8},
  };
  ASSERT_EQ(rows.size(), expected.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].fields, expected[i].fields) << "row " << i + 1;
    EXPECT_EQ(rows[i].end, expected[i].end) << "row " << i + 1;
    EXPECT_EQ(rows[i].line, expected[i].line) << "row " << i + 1;
  }
}

TEST(ToolCsvReader, OtherDelimiterAndManyBatches) {
  std::string input;
  for (int i = 0; i < 3000; ++i) input += std::to_string(i) + ";\"v;" + std::to_string(i) + "\"\n";
  std::FILE* f = FileWith(input);
  CsvReader reader(fileno(f), ';', ReaderOptions{});
  const std::vector<Row> rows = ReadAll(reader).rows;
  std::fclose(f);
  ASSERT_EQ(rows.size(), 3000u);
  EXPECT_EQ(rows[2999].fields, (std::vector<std::string>{"2999", "\"v;2999\""}));
  EXPECT_EQ(rows[2999].line, 3000u);
}

TEST(ToolCsvReader, MalformedQuotingStopsAtItsRow) {
  const struct {
    std::string input;
    std::size_t rowsBefore;
    const char* where;
  } kCases[] = {
      {"a,b\nc,d\"e\nf,g\n", 1, "row 2 (line 2)"},  // quote inside an unquoted field
      {"a,\"b\" ,c\n", 0, "row 1 (line 1)"},        // text after the closing quote
      {"a\nb,\"open\n", 1, "row 2 (line 2)"},       // quote never closed
  };
  for (const auto& c : kCases) {
    std::FILE* f = FileWith(c.input);
    CsvReader reader(fileno(f), ',', ReaderOptions{});
    const Contents read = ReadAll(reader);
    std::fclose(f);
    EXPECT_EQ(read.rows.size(), c.rowsBefore) << c.input;
    EXPECT_NE(read.fatal.find(c.where), std::string::npos) << c.input << ": " << read.fatal;
    EXPECT_NE(read.fatal.find("not valid CSV"), std::string::npos) << read.fatal;
  }
}

TEST(ToolLineReader, TerminatorsKeptLongLinesAndBatches) {
  const std::string longLine(600000, 'y');  // spans several read chunks
  std::string input = "a\r\n\nb\r" + longLine + "\n";
  for (int i = 0; i < 2000; ++i) input += "v" + std::to_string(i) + "\n";
  input += "last";
  std::FILE* f = FileWith(input);
  LineReader reader(fileno(f), ReaderOptions{});
  const std::vector<Row> rows = ReadAll(reader).rows;
  std::fclose(f);
  ASSERT_EQ(rows.size(), 2004u);
  EXPECT_EQ(rows[0].fields[0], "a");
  EXPECT_EQ(rows[0].end, Terminator::CrLf);
  EXPECT_EQ(rows[1].fields[0], "");
  EXPECT_EQ(rows[2].fields[0], "b\r" + longLine);  // a lone CR is part of the value
  EXPECT_EQ(rows[2].end, Terminator::Lf);
  EXPECT_EQ(rows[1002].fields[0], "v999");
  EXPECT_EQ(rows[1002].line, 1003u);
  EXPECT_EQ(rows[2003].fields[0], "last");
  EXPECT_EQ(rows[2003].end, Terminator::None);
}

TEST(ToolLineReader, EmptyInputHasNoRecords) {
  std::FILE* f = FileWith("");
  LineReader reader(fileno(f), ReaderOptions{});
  EXPECT_TRUE(ReadAll(reader).rows.empty());
  std::fclose(f);
}

// A byte-order mark at the start is handed on as the first batch's lead, not
// as part of the first value; a mark cut short, or one further on, is data.
TEST(ToolReaders, ByteOrderMarkIsTheLeadNotTheFirstValue) {
  const std::string bom = "\xEF\xBB\xBF";
  struct Case {
    bool csv;
    std::string input, lead, first;
  };
  const Case cases[] = {
      {false, bom + "pw\nx\n", bom, "pw"},
      {true, bom + "\"id\",pw\n", bom, "\"id\""},
      {true, bom + "a" + bom + ",b\n", bom, "a" + bom},
      {false, "\xEF\xBBpw\n", "", "\xEF\xBBpw"},
      {false, "pw" + bom + "\n", "", "pw" + bom},
  };
  for (const Case& c : cases) {
    std::FILE* f = FileWith(c.input);
    const std::unique_ptr<Reader> reader = Open(c.csv, f);
    auto batch = reader->Next();
    ASSERT_NE(batch, nullptr) << c.input;
    EXPECT_EQ(batch->lead, c.lead) << c.input;
    ASSERT_FALSE(batch->records.empty()) << c.input;
    const FieldRef& field = batch->fields[batch->records[0].firstField];
    const std::string text(batch->data.data() + field.offset, field.length);
    EXPECT_EQ(field.quoted ? "\"" + text + "\"" : text, c.first) << c.input;
    std::fclose(f);
  }
}

// Raw values are bytes: with the mark not looked for, it stays in the first
// value, in line mode and in CSV alike.
TEST(ToolReaders, ByteOrderMarkKeptWhenNotLookedFor) {
  const std::string bom = "\xEF\xBB\xBF";
  for (const bool csv : {false, true}) {
    std::FILE* f = FileWith(bom + "AB,x\n");
    ReaderOptions options;
    options.byteOrderMark = false;
    const Contents read = ReadAll(*Open(csv, f, options));
    std::fclose(f);
    EXPECT_EQ(read.lead, "") << csv;
    ASSERT_FALSE(read.rows.empty());
    EXPECT_EQ(read.rows[0].fields[0], csv ? bom + "AB" : bom + "AB,x") << csv;
  }
}

// Past the most a line, a field or a row may hold, the run stops with the
// reason, and nothing of the batch that holds it is handed on; the batches
// before it are.
TEST(ToolReaders, LimitsStopTheRunAndDropTheirBatch) {
  const std::string before = [] {
    std::string lines;
    for (int i = 0; i < 1500; ++i) lines += "v" + std::to_string(i) + "\n";
    return lines;
  }();
  const std::string longValue(kMaxValueBytes + 2, 'x');
  std::string manyFields(kMaxRowFields, ',');
  const struct {
    bool csv;
    std::string input;
    const char* why;
  } kCases[] = {
      {false, before + "a\n" + longValue + "\nb\n", "line 1502: longer than 16 MiB"},
      {true, before + "a\n" + longValue + ",x\nb\n", "a field longer than 16 MiB"},
      {true, before + "a\n\"" + longValue + longValue + longValue + longValue + longValue + "\"\n",
       "longer than 64 MiB, the most a row may hold"},
      {true, before + "a\n" + manyFields + "\n", "more than 65536 fields"},
  };
  for (const auto& c : kCases) {
    std::FILE* f = FileWith(c.input);
    const Contents read = ReadAll(*Open(c.csv, f));
    std::fclose(f);
    EXPECT_NE(read.fatal.find(c.why), std::string::npos) << read.fatal;
    // The first batch of 1024 records was handed on; the one with the
    // record too long held the rest and is dropped.
    EXPECT_EQ(read.rows.size(), kBatchRecords) << c.why;
  }
}

// A batch of rows of many empty fields closes at a bound of fields, so
// that its memory does not follow the rows' width times the batch's rows.
TEST(ToolCsvReader, BatchesBoundedByFields) {
  const std::string row(999, ',');
  std::string input;
  for (int i = 0; i < 300; ++i) input += row + "\n";
  std::FILE* f = FileWith(input);
  CsvReader reader(fileno(f), ',', ReaderOptions{});
  std::size_t batches = 0, rows = 0;
  while (auto batch = reader.Next()) {
    ++batches;
    rows += batch->records.size();
    EXPECT_LE(batch->fields.size(), kBatchFields + 1000);
  }
  std::fclose(f);
  EXPECT_EQ(rows, 300u);
  EXPECT_GE(batches, 300u * 1000u / kBatchFields);
}

// Fewer records a batch (as for Argon2id): the same records, numbers, lead
// and failure as in batches of the default size, every batch but the last
// full, with quoted fields over two lines and "\r\n" at the cuts.
TEST(ToolReaders, FewerRecordsABatchReadTheSame) {
  const std::string bom = "\xEF\xBB\xBF";
  std::string csv = bom + "id,pw,note\r\n\n1,\"a,b\",\"two\nlines\"\n";
  std::string lines = bom + "x\n\ny\r\n";
  for (int i = 2; i < 2500; ++i) {
    const std::string n = std::to_string(i);
    csv += n + ",pw" + n + (i % 7 == 0 ? ",\n\n" : i % 5 == 0 ? ",\"q\n" + n + "\"\r\n" : ",x\n");
    lines += (i % 7 == 0 ? "" : "v" + n) + (i % 5 == 0 ? "\r\n" : "\n");
  }
  lines += "z";
  const std::string badCsv = csv + "9,\"open\n";
  struct Case {
    bool csv;
    const std::string& input;
    bool fails;
  };
  const Case cases[] = {{true, csv, false}, {true, badCsv, true}, {false, lines, false}};
  for (const Case& c : cases) {
    auto open = [&c](std::FILE* f, std::size_t limit) {
      ReaderOptions options;
      options.recordsPerBatch = limit;
      return Open(c.csv, f, options);
    };
    std::FILE* whole = FileWith(c.input);
    const Contents expected = ReadAll(*open(whole, kBatchRecords));
    std::fclose(whole);
    ASSERT_GT(expected.rows.size(), kBatchRecords);
    EXPECT_EQ(expected.lead, bom);
    EXPECT_EQ(expected.fatal.empty(), !c.fails);
    for (const std::size_t limit :
         {std::size_t{1}, std::size_t{3}, std::size_t{8}, std::size_t{5000}}) {
      std::FILE* f = FileWith(c.input);
      const Contents read = ReadAll(*open(f, limit), limit);
      std::fclose(f);
      const std::string what = std::string(c.csv ? "csv" : "lines") + (c.fails ? ", failing" : "") +
                               ", " + std::to_string(limit) + " a batch";
      EXPECT_EQ(read.rows, expected.rows) << what;
      EXPECT_EQ(read.lead, expected.lead) << what;
      EXPECT_EQ(read.fatal, expected.fatal) << what;
      ASSERT_FALSE(read.batchSizes.empty()) << what;
      for (std::size_t b = 0; b + 1 < read.batchSizes.size(); ++b) {
        EXPECT_EQ(read.batchSizes[b], limit) << what << ", batch " << b;
      }
    }
  }
}

}  // namespace
}  // namespace qxencode
