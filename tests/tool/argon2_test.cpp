// Argon2id strings through libsodium: made, checked and read back, with small
// parameters. Strings are also checked by an independent implementation in
// test_argon2.sh.
#include "core/argon2.h"

#include <gtest/gtest.h>

#include <string>

namespace qxencode {
namespace {

constexpr Argon2Params kSmall{64, 1, 1};

std::string Hash(const std::string& password, const Argon2Params& params = kSmall) {
  std::string out;
  const Result r = Argon2Hash(params, nullptr, password.data(), password.size(), out);
  EXPECT_TRUE(r.ok()) << r.reason();
  return out;
}

Result Check(const std::string& stored, const std::string& password,
             const Argon2Limits& limits = Argon2Limits{}) {
  return Argon2Verify(stored.data(), stored.size(), limits, nullptr, password.data(),
                      password.size());
}

bool Verify(const std::string& stored, const std::string& password) {
  return Check(stored, password).ok();
}

TEST(ToolArgon2, RightPasswordMatchesOthersDoNot) {
  // The empty password, a NUL inside and bytes above 127 are passwords too.
  const std::string kPasswords[] = {"hunter2", "", std::string("a\0b", 3), "\xc3\xa9t\xc3\xa9"};
  for (const std::string& p : kPasswords) {
    const std::string stored = Hash(p);
    EXPECT_TRUE(Verify(stored, p)) << stored;
    EXPECT_FALSE(Verify(stored, p + "x")) << stored;
    EXPECT_FALSE(Verify(stored, p.substr(0, p.size() / 2) + (p.empty() ? " " : ""))) << stored;
  }
  EXPECT_FALSE(Verify(Hash(std::string("a\0b", 3)), "a"));
}

TEST(ToolArgon2, TheStringRecordsTheParameters) {
  const Argon2Params kCases[] = {{8, 1, 1}, {64, 3, 1}, {1000, 2, 1}, {19456, 1, 1}};
  for (const Argon2Params& given : kCases) {
    const std::string stored = Hash("pw", given);
    EXPECT_EQ(stored.rfind("$argon2id$v=19$m=" + std::to_string(given.memoryKib) +
                               ",t=" + std::to_string(given.time) + ",p=1$",
                           0),
              0u)
        << stored;
    Argon2Params read{0, 0, 0};
    ASSERT_TRUE(Argon2ParseParams(stored, read)) << stored;
    EXPECT_EQ(read.memoryKib, given.memoryKib);
    EXPECT_EQ(read.time, given.time);
    EXPECT_EQ(read.parallelism, 1u);
  }
  std::string out;
  EXPECT_TRUE(Argon2Hash({kArgon2MinMemoryKib - 1, 1, 1}, nullptr, "pw", 2, out).refused());
  EXPECT_TRUE(Argon2Hash({64, 0, 1}, nullptr, "pw", 2, out).refused());
  EXPECT_TRUE(out.empty());
}

TEST(ToolArgon2, EqualPasswordsGetDifferentSalts) {
  const std::string a = Hash("same password"), b = Hash("same password");
  ASSERT_NE(a, b);
  // $argon2id$v=19$m=64,t=1,p=1$SALT$HASH: the salts differ, not only the hashes.
  const auto salt = [](const std::string& s) {
    const std::size_t end = s.rfind('$');
    const std::size_t start = s.rfind('$', end - 1) + 1;
    return s.substr(start, end - start);
  };
  EXPECT_NE(salt(a), salt(b));
  EXPECT_EQ(salt(a).size(), 22u);  // 16 bytes, Base64 without padding
  EXPECT_TRUE(Verify(a, "same password"));
  EXPECT_TRUE(Verify(b, "same password"));
}

TEST(ToolArgon2, MalformedStringsNeverMatch) {
  const std::string good = Hash("pw");
  const std::string tail = good.substr(good.find("$", 20));  // "$SALT$HASH" after p=1
  const std::string kBad[] = {
      "",
      "pw",
      "$argon2i$v=19$m=64,t=1,p=1" + tail,   // another algorithm
      "$argon2id$v=16$m=64,t=1,p=1" + tail,  // another version
      "$argon2id$v=19$m=064,t=1,p=1" + tail,
      "$argon2id$v=19$m=+64,t=1,p=1" + tail,
      "$argon2id$v=19$m=64,t=1" + tail,
      "$argon2id$v=19$t=1,m=64,p=1" + tail,
      "$argon2id$v=19$m=64,t=1,p=1$",
      "$argon2id$v=19$m=64,t=1,p=1" + tail + "$",
      good.substr(0, good.size() - 1),
      good + "A",
      std::string(good).append(1, '\0'),
  };
  for (const std::string& s : kBad) {
    EXPECT_TRUE(Check(s, "pw").refused()) << s;
  }
  EXPECT_EQ(Check(kBad[2], "pw").reason(), "not an Argon2id string");
  Argon2Params p;
  EXPECT_FALSE(Argon2ParseParams("$argon2id$v=19$m=4294967296,t=1,p=1" + tail, p));
}

// A stored string names its own cost: beyond the limits of a check it is
// refused before anything is allocated, whatever its password.
TEST(ToolArgon2, CostBeyondTheLimitsIsRefused) {
  const std::string good = Hash("pw");
  const std::string tail = good.substr(good.find("$", 20));  // "$SALT$HASH" after p=1
  const Argon2Limits limits{64, 1};
  EXPECT_TRUE(Check("$argon2id$v=19$m=64,t=1,p=1" + tail, "pw", limits).ok());
  for (const char* cost : {"m=65,t=1", "m=64,t=2", "m=4194304,t=65536"}) {
    const Result r = Check("$argon2id$v=19$" + std::string(cost) + ",p=1" + tail, "pw", limits);
    EXPECT_TRUE(r.refused()) << cost;
    EXPECT_NE(r.reason().find("a check allows 64 KiB and 1"), std::string::npos) << r.reason();
  }
  // The defaults: 256 MiB and 10 passes.
  const Result big = Check("$argon2id$v=19$m=262145,t=1,p=1" + tail, "pw");
  EXPECT_NE(big.reason().find("--argon2-max-memory"), std::string::npos) << big.reason();
  EXPECT_TRUE(Check("$argon2id$v=19$m=64,t=11,p=1" + tail, "pw").refused());
}

TEST(ToolArgon2, ProofNeedsThePasswordAndTheParameters) {
  const std::string stored = Hash("pw");
  EXPECT_TRUE(Argon2Prove(stored, kSmall, nullptr, "pw", 2).ok());
  const Result wrong = Argon2Prove(stored, kSmall, nullptr, "pW", 2);
  EXPECT_NE(wrong.reason().find("does not verify"), std::string::npos) << wrong.reason();
  EXPECT_TRUE(Argon2Prove(stored, {128, 1, 1}, nullptr, "pw", 2).refused());
  const Result other = Argon2Prove(stored, {64, 2, 1}, nullptr, "pw", 2);
  EXPECT_NE(other.reason().find("parameters"), std::string::npos) << other.reason();
}

}  // namespace
}  // namespace qxencode
