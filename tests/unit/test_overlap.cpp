// Overlapping buffers: every exported function, with every method, given a
// key, input, toKey or hsKey inside its output, or a key that is its input,
// either gives exactly what separate buffers give or refuses with
// ResultError having written nothing. Outputs end at a guard page, so a
// write past capacity ends the test run.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "overlap_table.h"

namespace {

using qxoverlap::Case;
using qxoverlap::Export;
using qxoverlap::Kind;
using qxoverlap::Outcome;

std::string Describe(const Case& c, const qxoverlap::Result& r) {
  char line[200];
  std::snprintf(line, sizeof line,
                "%s method %d%s%s, %s at offset %zu, capacity %d: separate %d, overlapped %d",
                qxoverlap::Name(c.op), c.method, c.op == Export::ReEncode ? " to " : "",
                c.op == Export::ReEncode ? std::to_string(c.toMethod).c_str() : "",
                qxoverlap::Name(c.kind), r.offset, r.capacity, r.separate, r.overlapped);
  return line;
}

// The uses the header promises to serve.
bool Promised(const Case& c) {
  const bool single = c.op <= Export::DecryptText;
  const bool keyed = c.method == MethodDes || c.method == MethodAes ||
                     c.method == MethodLetterBlock || c.method == MethodKeyedCbc;
  const bool offered = c.op == Export::Encode || c.method == MethodDes || c.method == MethodAes ||
                       c.method == MethodLetterBlock;
  if (!single || !keyed || !offered) return false;
  if (c.kind == Kind::KeyInOutput) return true;
  // input == output for the block methods.
  return c.kind == Kind::InputInOutput && c.place == 0 &&
         (c.method == MethodDes || c.method == MethodAes);
}

TEST(Overlap, EveryCaseGivesTheSeparateResultOrARefusal) {
  qxoverlap::Runner runner;
  std::size_t counts[3] = {0, 0, 0};
  for (const Case& c : qxoverlap::AllCases()) {
    qxoverlap::Result r{};
    if (!runner.Run(c, r)) continue;
    ++counts[static_cast<int>(r.outcome)];
    EXPECT_NE(r.outcome, Outcome::Differs) << Describe(c, r);
    if (Promised(c)) {
      EXPECT_EQ(r.outcome, Outcome::SameAsSeparate) << "not served: " << Describe(c, r);
      EXPECT_GE(r.separate, 0) << Describe(c, r);
    }
  }
  std::printf("overlap cases: %zu as with separate buffers, %zu refused, %zu differing\n",
              counts[0], counts[1], counts[2]);
  EXPECT_GT(counts[0], 0u);
  EXPECT_GT(counts[1], 0u);
}

// The faults that showed the gap, one per routine.
TEST(Overlap, KeyInOutputReadsTheKeyAsGiven) {
  const char key[] = "letterkey";
  char stored[64] = {};
  ASSERT_EQ(QXEncode(MethodLetterBlock, "abc", 3, stored, 64, key, 9), 20);

  // Method 5 decoding with key == output and capacity 10.
  qxtest::GuardedRegion area(64);
  char* out = reinterpret_cast<char*>(area.Place(10));
  std::memcpy(out, key, 10);
  ASSERT_EQ(QXDecrypt(MethodLetterBlock, stored, 20, out, 10, out, 9), 3);
  EXPECT_STREQ(out, "abc");

  // Method 5 encoding with key == output.
  char* out2 = reinterpret_cast<char*>(area.Place(64));
  std::memcpy(out2, key, 10);
  ASSERT_EQ(QXEncode(MethodLetterBlock, "abcdefghijklmnop", 16, out2, 64, out2, 9), 40);
  char separate[64] = {};
  ASSERT_EQ(QXEncode(MethodLetterBlock, "abcdefghijklmnop", 16, separate, 64, key, 9), 40);
  EXPECT_STREQ(out2, separate);

  // Method 6 decoding through QXReEncode with fromKey == output.
  const char cbcKey[] = "short cbc key";
  char cbc[64] = {};
  ASSERT_EQ(QXEncode(MethodKeyedCbc, "password", 8, cbc, 64, cbcKey, 13), 24);
  char* out3 = reinterpret_cast<char*>(area.Place(64));
  std::memcpy(out3, cbcKey, sizeof cbcKey);
  ASSERT_EQ(QXReEncode(cbc, 24, out3, 64, MethodKeyedCbc, out3, 13, MethodBase64, nullptr, 0), 12);
  EXPECT_STREQ(out3, "cGFzc3dvcmQ=");
}

// Decoding is decided on the bytes it will write, not on the most a text of
// its length could give: a text that starts right after those bytes is
// served, with room for the most or only for the least capacity.
TEST(Overlap, TextJustPastTheDecodedBytesIsServed) {
  using Decrypt = int32_t (*)(int32_t, char*, int32_t, char*, int32_t, const char*, int32_t);
  const struct {
    const char* name;
    Decrypt call;
  } exports[] = {
      {"QXDecrypt", [](int32_t m, char* in, int32_t n, char* out, int32_t cap, const char* k,
                       int32_t kn) { return QXDecrypt(m, in, n, out, cap, k, kn); }},
      {"QXDecryptText", [](int32_t m, char* in, int32_t n, char* out, int32_t cap, const char* k,
                           int32_t kn) { return QXDecryptText(m, in, n, out, cap, k, kn); }}};
  // A pad shortens a step, and a pad inside the text shortens the steps after.
  for (const char* text : {"QQ==", "Zm9vYmE=", "QUJDRA==", "QQ==QUJDRA=="}) {
    const std::size_t size = std::strlen(text) + 1;
    const auto n = static_cast<int32_t>(size - 1);
    for (const auto& e : exports) {
      char separateIn[64], separate[64] = {};
      std::memcpy(separateIn, text, size);
      const int32_t count = e.call(MethodBase64, separateIn, n, separate, 64, nullptr, 0);
      ASSERT_GE(count, 0) << e.name << " " << text;
      ASSERT_LT(count, n / 4 * 3) << "the text must decode to fewer than the most";
      for (const int32_t capacity : {n / 4 * 3, n / 4 * 3 + 1, 48}) {
        char area[128] = {};
        char* in = area + count + 1;
        std::memcpy(in, text, size);
        EXPECT_EQ(e.call(MethodBase64, in, n, area, capacity, nullptr, 0), count)
            << e.name << " " << text << " capacity " << capacity;
        EXPECT_EQ(std::memcmp(area, separate, static_cast<std::size_t>(count) + 1), 0)
            << e.name << " " << text;
      }
    }
  }
}

}  // namespace
