// The parts of the migration that need no server: the text check, the
// target forms' proof, identifier quoting, the reading of --db, the table
// rules on SQLite files, the record's keys and the read-back.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "QXEncodeCli.h"
#include "core/text_check.h"
#include "db/batch_work.h"
#include "db/dialects.h"
#include "db/key_text.h"
#include "db/mariadb_dialect.h"
#include "db/mariadb_url.h"
#include "db/read_back.h"
#include "db/sqlite_dialect.h"
#include "db/table_rules.h"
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
  FormSetup setup;
  setup.key = &key;
  auto letters = MakeForm(*FindForm("letters"), setup);
  Scratch scratch;
  SecretBytes value, plain;
  // Letters keeps only letters and digits: this value would change.
  const Result changed = letters->Make("p@ss word", 9, scratch, value);
  EXPECT_TRUE(changed.refused());
  EXPECT_EQ(changed.reason().find("p@ss"), std::string::npos) << changed.reason();
  ASSERT_TRUE(letters->Make("password9", 9, scratch, value).ok());
  ASSERT_TRUE(letters->Decode(value.data(), value.size(), false, scratch, plain).ok());
  EXPECT_EQ(plain, Bytes("password9"));

  setup.format = Format::Base64;
  auto des = MakeForm(*FindForm("des"), setup);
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

// A SQLite file in the test's temporary folder, made by the statements sql
// and removed however the test ends (a failed ASSERT returns early). Declared
// before the connection to it, so that the connection closes first.
class SqliteFile {
 public:
  SqliteFile(const char* name, const char* sql) : path_(::testing::TempDir() + name) {
    std::remove(path_.c_str());
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
  }
  ~SqliteFile() { std::remove(path_.c_str()); }
  SqliteFile(const SqliteFile&) = delete;
  SqliteFile& operator=(const SqliteFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::unique_ptr<Dialect> OpenFile(const std::string& path) {
  std::unique_ptr<Dialect> db;
  std::string why;
  EXPECT_EQ(OpenDatabase("sqlite:" + path, OpenOptions{}, db, why), OpenStatus::Ok) << why;
  return db;
}

TEST(Sqlite, NamesAreNeverReadAsParameters) {
  // t?1 is what "t$1" read as a parameter would become: it has more rows,
  // and a NULL in its id, which the rules would refuse.
  const SqliteFile file(
      "qx_dollar.db",
      "CREATE TABLE \"t$1\" (id INTEGER PRIMARY KEY, pw TEXT);"
      "INSERT INTO \"t$1\" VALUES (1, 'a'), (2, 'b'), (3, 'c');"
      "CREATE TABLE \"t?1\" (id TEXT, pw TEXT);"
      "INSERT INTO \"t?1\" VALUES (NULL, 'x'), ('y', 'y'), ('z', 'z'), ('w', 'w'), ('v', 'v');");
  std::string why;
  std::unique_ptr<Dialect> db = OpenFile(file.path());
  ASSERT_NE(db, nullptr);
  TableRequest r;
  r.table = "t$1";
  r.column = "pw";
  TablePlan plan;
  EXPECT_TRUE(PlanTable(*db, r, nullptr, plan, why)) << why;
  EXPECT_EQ(plan.key, std::vector<std::string>{"id"});
  // Parameters are numbered, and one inside a string is text.
  std::vector<TextRow> result;
  ASSERT_TRUE(db->Execute("SELECT " + db->Param(2) + " || " + db->Param(1) + ", '?1'",
                          {std::string("a"), std::string("b")}, &result, why))
      << why;
  ASSERT_EQ(result.size(), 1u);
  EXPECT_EQ(result[0].at(0).value_or("(null)"), "ba");
  EXPECT_EQ(result[0].at(1).value_or("(null)"), "?1");
}

TEST(Sqlite, PlanGivesTheNamesAsDeclared) {
  // SQLite matches names in any case; the records must hold one spelling.
  const SqliteFile file("qx_case.db",
                        "CREATE TABLE Users (id INTEGER PRIMARY KEY, pw TEXT, Pw2 TEXT)");
  std::string why;
  std::unique_ptr<Dialect> db = OpenFile(file.path());
  ASSERT_NE(db, nullptr);
  TableRequest r;
  r.table = "USERS";
  r.column = "PW";
  r.into = "pW2";
  TablePlan plan;
  ASSERT_TRUE(PlanTable(*db, r, nullptr, plan, why)) << why;
  EXPECT_EQ(plan.table, "Users");
  EXPECT_EQ(plan.column, "pw");
  EXPECT_EQ(plan.into, "Pw2");
  r.into.clear();
  ASSERT_TRUE(PlanTable(*db, r, nullptr, plan, why)) << why;
  EXPECT_EQ(plan.into, "pw");
}

// The key rules, the same for every database, on tables SQLite holds.
TEST(TableRules, KeysAreUniqueNotNullOfOneKindAndNeverWritten) {
  const SqliteFile file(
      "qx_keys.db",
      "CREATE TABLE plain (id INTEGER PRIMARY KEY, pw TEXT);"
      "CREATE TABLE pair (a TEXT, b INTEGER, pw TEXT, PRIMARY KEY (a, b)) WITHOUT ROWID;"
      "CREATE TABLE nokey (n INTEGER, pw TEXT);"
      "CREATE TABLE mixed (k PRIMARY KEY, pw TEXT);"
      "INSERT INTO mixed VALUES (1, 'x'), ('two', 'y');"
      "CREATE TABLE halves (k INTEGER NOT NULL UNIQUE, pw TEXT);"
      "INSERT INTO halves VALUES (1, 'x'), (1.5, 'y');"
      "CREATE TABLE nullable (e TEXT UNIQUE, pw TEXT);"
      "INSERT INTO nullable VALUES (NULL, 'x');"
      "CREATE TABLE wide (id INTEGER PRIMARY KEY, pw CHAR(40), b BLOB, n INTEGER);"
      "CREATE TABLE expr (id INTEGER PRIMARY KEY, a TEXT, b TEXT, pw TEXT);"
      "CREATE UNIQUE INDEX expr_b_a ON expr (b, lower(a));");
  struct Case {
    const char* table;
    const char* column;
    const char* keys;  // --key-column, or empty
    const char* into;
    const char* want;  // the key chosen ("a,b"), or a part of the refusal
  };
  const Case cases[] = {
      {"plain", "pw", "", "", "id"},
      {"pair", "pw", "", "", "a,b"},
      {"pair", "pw", "b,a", "", "b,a"},
      {"pair", "pw", "a", "", "is not unique by an index of its own"},
      {"nokey", "pw", "", "", "has no primary key: name a unique"},
      {"mixed", "pw", "", "", "several storage classes"},
      {"halves", "pw", "k", "", "several storage classes"},
      {"nullable", "pw", "e", "", "holds NULL in 1 rows"},
      {"pair", "pw", "", "a", "is the key the rows are found by"},
      {"pair", "pw", "a,a", "", "names \"a\" twice"},
      {"wide", "b", "", "", "cannot hold a text form"},
      {"wide", "n", "", "", "cannot hold a text form"},
      // An index of a column and an expression makes neither unique alone.
      {"expr", "pw", "b", "", "is not unique by an index of its own"},
  };
  std::unique_ptr<Dialect> db = OpenFile(file.path());
  ASSERT_NE(db, nullptr);
  for (const Case& c : cases) {
    TableRequest r;
    r.table = c.table;
    r.column = c.column;
    r.into = c.into;
    if (*c.keys != '\0') {
      ASSERT_TRUE(SplitKeyColumns(c.keys, r.keyColumns));
    }
    TablePlan plan;
    std::string why;
    const bool ok = PlanTable(*db, r, nullptr, plan, why);
    std::string chosen;
    for (const std::string& k : plan.key) chosen += (chosen.empty() ? "" : ",") + k;
    if (ok) {
      EXPECT_EQ(chosen, c.want) << c.table;
    } else {
      EXPECT_NE(why.find(c.want), std::string::npos) << c.table << " " << c.keys << ": " << why;
    }
  }
  std::vector<std::string> names;
  EXPECT_FALSE(SplitKeyColumns("a,", names));
  EXPECT_FALSE(SplitKeyColumns("", names));
}

TEST(KeyText, RoundTripsEveryStorageClass) {
  const RowKey keys[] = {
      {{KeyCell::Kind::Integer, "-20"}},
      {{KeyCell::Kind::Real, "1.5"}, {KeyCell::Kind::Text, "a:b7:c"}},
      {{KeyCell::Kind::Blob, std::string("\0\xff:", 3)}},
      {{KeyCell::Kind::Text, ""}, {KeyCell::Kind::Text, "t5:x"}},
  };
  for (const RowKey& key : keys) {
    RowKey back;
    ASSERT_TRUE(DecodeKey(EncodeKey(key), back)) << EncodeKey(key);
    EXPECT_TRUE(back == key) << EncodeKey(key);
  }
  EXPECT_EQ(ShowKey(keys[0]), "-20");
  EXPECT_EQ(ShowKey(keys[1]), "(1.5, a:b7:c)");
  RowKey ignored;
  for (const char* bad : {"", "x1:a", "t9:abc", "b1:0", "b2:zz", "t:a", "i2"}) {
    EXPECT_FALSE(DecodeKey(bad, ignored)) << bad;
  }
}

Row Sent(const char* key, const char* value, bool write) {
  Row r;
  r.key = {{KeyCell::Kind::Integer, key}};
  r.value = SecretBytes(value, value + std::strlen(value));
  r.write = write;
  if (write) r.newValue = SecretBytes({'N', key[0]});
  return r;
}

WrittenRow Back(const char* key, const std::string& value) {
  WrittenRow w;
  w.key = {{KeyCell::Kind::Integer, key}};
  w.value = SecretBytes(value.begin(), value.end());
  return w;
}

// What the database holds after a write is what was sent, or the batch fails.
TEST(ReadBack, DifferencesFailTheBatch) {
  const std::vector<Row> rows = {Sent("1", "old1", true), Sent("2", "old2", false),
                                 Sent("3", "old3", true)};
  struct Case {
    const char* what;
    std::vector<WrittenRow> back;
    bool complete;
    const char* error;  // empty: accepted
  };
  const Case cases[] = {
      {"as sent", {Back("1", "N1"), Back("2", "old2"), Back("3", "N3")}, true, ""},
      {"only the written rows", {Back("1", "N1"), Back("3", "N3")}, false, ""},
      {"only the written rows, in another order", {Back("3", "N3"), Back("1", "N1")}, false, ""},
      {"a trigger rewrote one",
       {Back("1", "n1"), Back("2", "old2"), Back("3", "N3")},
       true,
       "id 1: a trigger or rule changed the value"},
      {"a row skipped",
       {Back("1", "N1"), Back("2", "old2"), Back("3", "old3")},
       true,
       "id 3: a trigger or rule changed the value"},
      {"a neighbour changed",
       {Back("1", "N1"), Back("2", "x"), Back("3", "N3")},
       true,
       "id 2: a trigger or rule changed the value"},
      {"a row gone", {Back("1", "N1")}, false, "1 of the rows from id 1 were not found again"},
      {"a row twice",
       {Back("1", "N1"), Back("1", "N1"), Back("3", "N3")},
       false,
       "reached rows it was not sent"},
      {"a row not sent",
       {Back("1", "N1"), Back("3", "N3"), Back("4", "N4")},
       false,
       "reached rows it was not sent"},
  };
  // Where the database compared them itself: which row sent, and whether it held it.
  auto compared = [](std::size_t sent, bool matched) {
    WrittenRow w;
    w.sent = sent;
    w.matched = matched;
    return w;
  };
  const Case byDatabase[] = {
      {"compared: as sent", {compared(1, true), compared(0, true)}, false, ""},
      {"compared: one changed",
       {compared(0, true), compared(1, false)},
       false,
       "id 3: a trigger or rule changed the value"},
      {"compared: one gone", {compared(1, true)}, false, "1 of the rows from id 1 were not found"},
      {"compared: one twice", {compared(0, true), compared(0, true)}, false, "reached rows"},
      {"compared: one not sent", {compared(0, true), compared(2, true)}, false, "reached rows"},
  };
  std::vector<Case> all(std::begin(cases), std::end(cases));
  all.insert(all.end(), std::begin(byDatabase), std::end(byDatabase));
  for (const Case& c : all) {
    std::string why;
    const bool ok =
        CheckWritten(rows, 0, rows.size(), c.back, c.complete, true, false, "id", "SQLite", why);
    EXPECT_EQ(ok, *c.error == '\0') << c.what << ": " << why;
    if (!ok) {
      EXPECT_NE(why.find(c.error), std::string::npos) << c.what << ": " << why;
    }
  }
}

TEST(MariadbUrl, PartsDecoded) {
  MariadbUrl u;
  std::string why;
  ASSERT_TRUE(ParseMariadbUrl(
      "mariadb://app%40corp@[::1]:3307/user%20db?ssl-mode=verify_ca&ssl-ca=/a%26b.pem&"
      "ssl-cert=/c.pem&ssl-key=/k%20.pem",
      u, why))
      << why;
  EXPECT_EQ(u.user, "app@corp");
  EXPECT_EQ(u.host, "::1");
  EXPECT_EQ(u.port, 3307u);
  EXPECT_EQ(u.database, "user db");
  EXPECT_EQ(u.sslMode, SslMode::VerifyCa);
  EXPECT_TRUE(u.sslModeNamed);
  EXPECT_EQ(u.sslCa, "/a&b.pem");
  EXPECT_EQ(u.sslCert, "/c.pem");
  EXPECT_EQ(u.sslKey, "/k .pem");
  EXPECT_FALSE(u.ViaSocket());
  ASSERT_TRUE(ParseMariadbUrl("mysql:///db?socket=/tmp/s.sock&read_default_file=/x.cnf", u, why))
      << why;
  EXPECT_TRUE(u.ViaSocket());
  EXPECT_EQ(u.socket, "/tmp/s.sock");
  EXPECT_EQ(u.optionFile, "/x.cnf");
  EXPECT_EQ(u.sslMode, SslMode::VerifyIdentity);  // the default, over TCP
  EXPECT_FALSE(u.sslModeNamed);
}

// Each database's records have a lock of their own, named within what a
// lock name may hold.
TEST(Mariadb, RecordsLockPerDatabase) {
  EXPECT_EQ(MariadbRecordsLock("shop"), "qxencode_migrations:shop");
  const std::string a(64, 'a'), b = std::string(63, 'a') + 'b';
  EXPECT_EQ(MariadbRecordsLock(a).size(), 64u);
  EXPECT_EQ(MariadbRecordsLock(a).rfind("qxencode_migrations:", 0), 0u);
  EXPECT_NE(MariadbRecordsLock(a), MariadbRecordsLock(b));
  EXPECT_NE(MariadbRecordsLock("shop"), MariadbRecordsLock("shop2"));
}

TEST(Mariadb, QuotedIdentifierIsOneName) {
  EXPECT_EQ(QuoteMariadbIdentifier("x`; DROP TABLE users; --"), "`x``; DROP TABLE users; --`");
}

// Every worker has rows of a batch, however short: an Argon2id batch sized
// by time (tens of rows) went to one worker whatever --jobs said.
TEST(BatchWork, EveryWorkerHasRowsOfABatch) {
  for (unsigned jobs : {1u, 2u, 8u, 15u, 1024u}) {
    for (std::size_t limit : {std::size_t{1}, std::size_t{8}, std::size_t{64}, std::size_t{120},
                              std::size_t{10000}, std::size_t{1000000}}) {
      const std::size_t rows = ChunkRows(limit, jobs);
      const std::size_t chunks = (limit + rows - 1) / rows;
      EXPECT_GE(chunks, std::min<std::size_t>(limit, jobs))
          << limit << " rows, " << jobs << " jobs";
      EXPECT_GE(rows, 1u);
      EXPECT_LE(rows, 256u);
    }
  }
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
      {"oracle://localhost/db", OpenStatus::Usage, "--db takes"},
      {"mysql://me:S3cret@localhost/db", OpenStatus::Usage, "holds a password"},
      {"mysql://me:@localhost/db", OpenStatus::Usage, "holds a password"},
      {"mariadb://127.0.0.1:3306/db?ssl-mode=DISABLED&password=S3cret", OpenStatus::Usage,
       "holds a password"},
      {"mysql://localhost?pwd=S3cret", OpenStatus::Usage, "holds a password"},
      {"mysql://localhost:3306", OpenStatus::Usage, "names no database"},
      {"mysql://localhost:99999/db", OpenStatus::Usage, "cannot be read"},
      {"mysql://localhost/db?sslmode=require", OpenStatus::Usage, "does not know"},
      {"mysql://db.example/db?ssl-mode=verify", OpenStatus::Usage, "VERIFY_IDENTITY"},
      {"mysql://db.example/db?socket=/run/x.sock", OpenStatus::Usage, "goes with an empty host"},
      {"mysql://db.example/db?ssl-mode=VERIFY_CA", OpenStatus::Usage, "ssl-ca=PATH"},
      {"mysql://localhost/db?ssl-ca=x&ssl-ca=y", OpenStatus::Usage, "twice"},
      {"mysql://db.example/db?ssl-key=/k.pem", OpenStatus::Usage, "go together"},
      {"mysql:///db?option-file=/nonexistent/my.cnf", OpenStatus::Failed, "option file"},
      {"host=localhost password=S3cret dbname=x", OpenStatus::Usage, "holds a password"},
      {"host=localhost dbname='x", OpenStatus::Usage, "cannot be read"},
      {"sqlite:", OpenStatus::Usage, "names the database file"},
      {"sqlite:/nonexistent/folder/x.db", OpenStatus::Failed, "cannot open"},
  };
  for (const Case& c : cases) {
    std::unique_ptr<Dialect> db;
    std::string why;
    EXPECT_EQ(OpenDatabase(c.url, OpenOptions{}, db, why), c.status) << c.url;
    EXPECT_NE(why.find(c.part), std::string::npos) << c.url << ": " << why;
    EXPECT_EQ(why.find("S3cret"), std::string::npos) << why;
  }
}

}  // namespace
}  // namespace qxencode
