// The readers: what each record holds, across chunk and batch boundaries.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "stream/csv_reader.h"
#include "stream/line_reader.h"

namespace qxencode {
namespace {

struct Row {
  std::vector<std::string> fields;  // a quoted field is shown in quotes
  Terminator end;
  std::uint64_t line;
};

std::FILE* FileWith(const std::string& content) {
  std::FILE* f = std::tmpfile();
  std::fwrite(content.data(), 1, content.size(), f);
  std::rewind(f);
  return f;
}

std::vector<Row> ReadAll(Reader& reader, std::string* fatal = nullptr) {
  std::vector<Row> rows;
  std::uint64_t expectedFirst = 1;
  while (auto batch = reader.Next()) {
    EXPECT_EQ(batch->firstRecord, expectedFirst);
    EXPECT_LE(batch->records.size(), kBatchRecords);
    expectedFirst += batch->records.size();
    for (const Record& r : batch->records) {
      Row row{{}, r.end, r.line};
      for (std::size_t k = 0; k < r.fieldCount; ++k) {
        const FieldRef& f = batch->fields[r.firstField + k];
        const std::string text(batch->data.data() + f.offset, f.length);
        row.fields.push_back(f.quoted ? "\"" + text + "\"" : text);
      }
      rows.push_back(row);
    }
    if (!batch->fatal.empty() && fatal != nullptr) *fatal = batch->fatal;
  }
  return rows;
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
  CsvReader reader(f, ',');
  const std::vector<Row> rows = ReadAll(reader);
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
  CsvReader reader(f, ';');
  const std::vector<Row> rows = ReadAll(reader);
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
    CsvReader reader(f, ',');
    std::string fatal;
    const std::vector<Row> rows = ReadAll(reader, &fatal);
    std::fclose(f);
    EXPECT_EQ(rows.size(), c.rowsBefore) << c.input;
    EXPECT_NE(fatal.find(c.where), std::string::npos) << c.input << ": " << fatal;
    EXPECT_NE(fatal.find("not valid CSV"), std::string::npos) << fatal;
  }
}

TEST(ToolLineReader, TerminatorsKeptLongLinesAndBatches) {
  const std::string longLine(600000, 'y');  // spans several read chunks
  std::string input = "a\r\n\nb\r" + longLine + "\n";
  for (int i = 0; i < 2000; ++i) input += "v" + std::to_string(i) + "\n";
  input += "last";
  std::FILE* f = FileWith(input);
  LineReader reader(f);
  const std::vector<Row> rows = ReadAll(reader);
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
  LineReader reader(f);
  EXPECT_TRUE(ReadAll(reader).empty());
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
    std::unique_ptr<Reader> reader;
    if (c.csv) {
      reader = std::make_unique<CsvReader>(f, ',');
    } else {
      reader = std::make_unique<LineReader>(f);
    }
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

}  // namespace
}  // namespace qxencode
