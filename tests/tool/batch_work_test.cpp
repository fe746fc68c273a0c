// A migration's batches on one set of workers: what a batch leaves in
// flight when it stops early (a refused value, a failed write) must never
// reach the next batch, which reads into the same rows.
#include "db/batch_work.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/keys.h"
#include "core/scratch.h"
#include "db/dialects.h"
#include "db/row_forms.h"
#include "db/table_rules.h"
#include "forms/registry.h"

namespace qxencode {
namespace {

constexpr int kRows = 3000;

std::string Password(int id) {
  char text[16];
  std::snprintf(text, sizeof text, "pw%05d", id);
  return text;
}

SecretBytes Bytes(const std::string& s) { return SecretBytes(s.begin(), s.end()); }

// Row 1 holds no base64 value: a batch from it is refused at its first row.
std::string TableFile(const Form& base64) {
  // Of this process: builds beside each other share the folder.
  const std::string path = ::testing::TempDir() + "qx_batches_" + std::to_string(getpid()) + ".db";
  std::remove(path.c_str());
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, "CREATE TABLE t (id INTEGER PRIMARY KEY, pw TEXT); BEGIN", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO t VALUES (?1, ?2)", -1, &insert, nullptr);
  Scratch scratch;
  SecretBytes value;
  for (int id = 1; id <= kRows; ++id) {
    const std::string pw = Password(id);
    if (id == 1) {
      value = Bytes("!not base64!");
    } else {
      EXPECT_TRUE(base64.Make(pw.data(), pw.size(), scratch, value).ok());
    }
    sqlite3_bind_int(insert, 1, id);
    sqlite3_bind_text(insert, 2, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  EXPECT_EQ(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  return path;
}

TEST(BatchWork, ABatchStoppedEarlyLeavesNothingToTheNext) {
  Key key;
  key.bytes = Bytes(std::string("letkey") + '\0');
  key.length = 6;
  key.present = true;
  FormSetup plain, keyed;
  keyed.key = &key;
  auto base64 = MakeForm(*FindForm("base64"), plain);
  auto letters = MakeForm(*FindForm("letters"), keyed);
  const std::string path = TableFile(*base64);
  std::unique_ptr<Dialect> db;
  std::string why;
  ASSERT_EQ(OpenDatabase("sqlite:" + path, OpenOptions{}, db, why), OpenStatus::Ok) << why;
  TableRequest request;
  request.table = "t";
  request.column = "pw";
  TablePlan plan;
  ASSERT_TRUE(PlanTable(*db, request, nullptr, plan, why)) << why;
  ASSERT_TRUE(db->Prepare(plan, why)) << why;
  Conversion conversion;
  conversion.source = base64.get();
  conversion.target = letters.get();
  const RowForms forms(conversion);
  // Eight workers, chunks of 250 rows: the refusal in the first leaves
  // seven in flight, on the rows the next batch reads into.
  BatchWork work(*db, forms, plan, 8);
  const std::size_t limit = 2000;
  std::size_t count = 0;
  const RowKey afterFirst = {{KeyCell::Kind::Integer, "1"}};
  for (int round = 0; round < 5; ++round) {
    ASSERT_TRUE(db->Begin(true, why)) << why;
    ASSERT_TRUE(work.Run(Pass::Migrate, nullptr, limit, true, false, count, why)) << why;
    EXPECT_TRUE(work.Refused());
    db->Rollback();
    // The next batch, from the second row, converts and writes every one of its rows.
    ASSERT_TRUE(db->Begin(true, why)) << why;
    ASSERT_TRUE(work.Run(Pass::Migrate, &afterFirst, limit, true, false, count, why)) << why;
    ASSERT_FALSE(work.Refused()) << work.RefusedMessage();
    ASSERT_EQ(count, limit);
    for (std::size_t i = 0; i < count; ++i) {
      ASSERT_EQ(work.OutcomeAt(i), Outcome::Converted) << "round " << round << ", row " << i;
      ASSERT_EQ(work.RowAt(i).key, RowKey({{KeyCell::Kind::Integer, std::to_string(i + 2)}}));
    }
    db->Rollback();
  }
  // Written once for good, each row of the batch decodes to its own password.
  ASSERT_TRUE(db->Begin(true, why)) << why;
  ASSERT_TRUE(work.Run(Pass::Migrate, &afterFirst, limit, true, false, count, why)) << why;
  ASSERT_TRUE(db->Commit(why)) << why;
  db.reset();
  sqlite3* check = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &check), SQLITE_OK);
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(check, "SELECT id, pw FROM t WHERE id BETWEEN 2 AND 2001 ORDER BY id", -1, &s,
                     nullptr);
  Scratch scratch;
  SecretBytes decoded;
  int rows = 0;
  while (sqlite3_step(s) == SQLITE_ROW) {
    const int id = sqlite3_column_int(s, 0);
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, 1));
    const auto n = static_cast<std::size_t>(sqlite3_column_bytes(s, 1));
    ASSERT_TRUE(letters->Decode(p, n, false, scratch, decoded).ok()) << "id " << id;
    EXPECT_EQ(decoded, Bytes(Password(id))) << "id " << id;
    ++rows;
  }
  EXPECT_EQ(rows, 2000);
  sqlite3_finalize(s);
  sqlite3_close(check);
  std::remove(path.c_str());
}

}  // namespace
}  // namespace qxencode
