// The parts of the migration that need no server: the text check, the
// target forms' proof, identifier quoting, the reading of --db and what
// SQLite's Inspect finds.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "QXEncodeCli.h"
#include "core/text_check.h"
#include "db/database.h"
#include "db/sqlite_database.h"
#include "forms/registry.h"

namespace qxencode {
namespace {

TEST(TextCheck, TextAndNotText) {
  struct Case {
    std::string bytes;
    bool text;
  };
  const Case cases[] = {
      {"", true},
      {"hunter2", true},
      {"with space and\ttab", true},
      {"caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x94\x91", true},  // é, 日本, a 4-byte form
      {std::string("a\0b", 3), false},
      {"line\nbreak", false},
      {"del\x7f", false},
      {"\xc2\x85", false},          // C1 control U+0085
      {"\xc3", false},              // cut short
      {"\xc0\xaf", false},          // overlong '/'
      {"\xe0\x80\xaf", false},      // overlong, 3 bytes
      {"\xed\xa0\x80", false},      // a surrogate
      {"\xf4\x90\x80\x80", false},  // beyond U+10FFFF
      {"\xff", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LooksLikeText(c.bytes.data(), c.bytes.size()), c.text) << c.bytes;
  }
}

TEST(TextCheck, MostlyNotTextIsMoreThanHalf) {
  EXPECT_FALSE(MostlyNotText({1, 2}));
  EXPECT_TRUE(MostlyNotText({2, 3}));
  EXPECT_TRUE(MostlyNotText({1, 1}));
  EXPECT_FALSE(MostlyNotText({0, 0}));
  EXPECT_EQ(WrongSourceMessage({7, 9}),
            "the source key or method looks wrong: 7 of 9 values are not text");
}

// The counts judged are those of the latest batches that hold kTextEvidence
// values between them, however the input falls into batches.
TEST(TextCheck, WindowSpansBatches) {
  struct Case {
    const char* what;
    std::vector<TextCount> batches;  // {notText, total} in input order
    TextCount judged;
    bool enough;
  };
  const Case cases[] = {
      {"a tail of one after a full batch", {{0, 1024}, {1, 1}}, {1, 1025}, true},
      {"a full batch alone", {{0, 1024}, {0, 1024}, {600, 1024}}, {600, 1024}, true},
      {"small batches add up", {{0, 8}, {5, 8}, {3, 8}}, {8, 24}, false},
      {"the oldest dropped once the rest suffice", {{0, 8}, {0, 1020}, {4, 4}}, {4, 1024}, true},
      {"absent values only", {{0, 0}, {0, 0}}, {0, 0}, false},
      {"more than half of the evidence not text", {{513, 600}}, {513, 600}, true},
  };
  for (const Case& c : cases) {
    TextWindow window;
    for (const TextCount& b : c.batches) window.Add(b);
    EXPECT_EQ(window.Count().notText, c.judged.notText) << c.what;
    EXPECT_EQ(window.Count().total, c.judged.total) << c.what;
    EXPECT_EQ(window.Enough(), c.enough) << c.what;
  }
}

SecretBytes Bytes(const std::string& s) { return SecretBytes(s.begin(), s.end()); }

TEST(TargetForm, MadeOnlyWhenProven) {
  Key key;
  key.bytes = Bytes(std::string("letkey") + '\0');
  key.length = 6;
  key.present = true;
  FormSpec spec;
  spec.key = &key;
  auto letters = MakeForm(*FindForm("letters"), spec);
  Scratch scratch;
  SecretBytes value, plain;
  // Letters keeps only letters and digits: this value would change.
  const Result changed = letters->Make("p@ss word", 9, scratch, value);
  EXPECT_TRUE(changed.refused());
  EXPECT_EQ(changed.reason().find("p@ss"), std::string::npos) << changed.reason();
  ASSERT_TRUE(letters->Make("password9", 9, scratch, value).ok());
  ASSERT_TRUE(letters->Decode(value.data(), value.size(), false, scratch, plain).ok());
  EXPECT_EQ(plain, Bytes("password9"));

  spec.format = Format::Base64;
  auto des = MakeForm(*FindForm("des"), spec);
  EXPECT_TRUE(des->row().raw);
  EXPECT_EQ(des->RecordName(), "des/base64");
  ASSERT_TRUE(des->Make("hunter2", 7, scratch, value).ok());
  ASSERT_TRUE(des->Decode(value.data(), value.size(), false, scratch, plain).ok());
  EXPECT_EQ(plain, Bytes("hunter2"));
}

TEST(Sqlite, QuotedIdentifierIsOneName) {
  const std::string hostile = "x\"; DROP TABLE users; --";
  EXPECT_EQ(QuoteSqliteIdentifier(hostile), "\"x\"\"; DROP TABLE users; --\"");
  // SQLite itself reads it back as that one name.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  const std::string sql = "CREATE TABLE " + QuoteSqliteIdentifier(hostile) + " (" +
                          QuoteSqliteIdentifier("\"") + " TEXT)";
  ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_stmt* s = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT name FROM sqlite_schema", -1, &s, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, 0))), hostile);
  sqlite3_finalize(s);
  sqlite3_close(db);
}

// A SQLite file in the test's temporary folder, made by the statements sql.
std::string SqliteFile(const char* name, const char* sql) {
  const std::string path = ::testing::TempDir() + name;
  std::remove(path.c_str());
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
  return path;
}

TEST(Sqlite, NamesAreNeverReadAsParameters) {
  // t?1 is what "t$1" read as a parameter would become: it has more rows,
  // and a NULL in its id, which Inspect would refuse.
  const std::string path = SqliteFile(
      "qx_dollar.db",
      "CREATE TABLE \"t$1\" (id INTEGER PRIMARY KEY, pw TEXT);"
      "INSERT INTO \"t$1\" VALUES (1, 'a'), (2, 'b'), (3, 'c');"
      "CREATE TABLE \"t?1\" (id TEXT, pw TEXT);"
      "INSERT INTO \"t?1\" VALUES (NULL, 'x'), ('y', 'y'), ('z', 'z'), ('w', 'w'), ('v', 'v');");
  std::string why;
  std::unique_ptr<Database> db = OpenSqlite(path, why);
  ASSERT_NE(db, nullptr) << why;
  TableRequest r;
  r.table = "t$1";
  r.column = "pw";
  TableInfo info;
  EXPECT_TRUE(db->Inspect(r, info, why)) << why;
  std::uint64_t rows = 0;
  ASSERT_TRUE(db->CountRows(rows, why)) << why;
  EXPECT_EQ(rows, 3u);
  // SQLite numbers $N parameters in the order they first appear: each is
  // bound by its name, and one inside a string is text.
  std::vector<TextRow> result;
  ASSERT_TRUE(
      db->Execute("SELECT $2 || $1, '$1'", {std::string("a"), std::string("b")}, &result, why))
      << why;
  ASSERT_EQ(result.size(), 1u);
  EXPECT_EQ(result[0].at(0).value_or("(null)"), "ba");
  EXPECT_EQ(result[0].at(1).value_or("(null)"), "$1");
  db.reset();
  std::remove(path.c_str());
}

TEST(Sqlite, InspectGivesTheNamesAsDeclared) {
  // SQLite matches names in any case; the records must hold one spelling.
  const std::string path =
      SqliteFile("qx_case.db", "CREATE TABLE Users (id INTEGER PRIMARY KEY, pw TEXT, Pw2 TEXT)");
  std::string why;
  std::unique_ptr<Database> db = OpenSqlite(path, why);
  ASSERT_NE(db, nullptr) << why;
  TableRequest r;
  r.table = "USERS";
  r.column = "PW";
  r.into = "pW2";
  TableInfo info;
  ASSERT_TRUE(db->Inspect(r, info, why)) << why;
  EXPECT_EQ(info.table, "Users");
  EXPECT_EQ(info.column, "pw");
  EXPECT_EQ(info.into, "Pw2");
  r.into.clear();
  ASSERT_TRUE(db->Inspect(r, info, why)) << why;
  EXPECT_EQ(info.into, "pw");
  db.reset();
  std::remove(path.c_str());
}

TEST(OpenDatabase, UrlsReadWithoutConnecting) {
  struct Case {
    const char* url;
    OpenStatus status;
    const char* part;
  };
  const Case cases[] = {
      {"postgresql://me:S3cret@localhost/db", OpenStatus::Usage, "holds a password"},
      {"postgres://localhost/db?password=S3cret", OpenStatus::Usage, "holds a password"},
      {"postgresql://me:S3cret@[bad", OpenStatus::Usage, "cannot be read"},
      {"mysql://localhost/db", OpenStatus::Usage, "--db takes"},
      {"sqlite:", OpenStatus::Usage, "names the database file"},
      {"sqlite:/nonexistent/folder/x.db", OpenStatus::Failed, "cannot open"},
  };
  for (const Case& c : cases) {
    std::unique_ptr<Database> db;
    std::string why;
    EXPECT_EQ(OpenDatabase(c.url, db, why), c.status) << c.url;
    EXPECT_NE(why.find(c.part), std::string::npos) << c.url << ": " << why;
    EXPECT_EQ(why.find("S3cret"), std::string::npos) << why;
  }
}

}  // namespace
}  // namespace qxencode
