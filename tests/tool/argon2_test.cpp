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
  std::string out, why;
  EXPECT_TRUE(Argon2Hash(params, nullptr, password.data(), password.size(), out, why)) << why;
  return out;
}

bool Verify(const std::string& stored, const std::string& password) {
  std::string why;
  return Argon2Verify(stored.data(), stored.size(), nullptr, password.data(), password.size(), why);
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
  std::string out, why;
  EXPECT_FALSE(Argon2Hash({kArgon2MinMemoryKib - 1, 1, 1}, nullptr, "pw", 2, out, why));
  EXPECT_FALSE(Argon2Hash({64, 0, 1}, nullptr, "pw", 2, out, why));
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
      // Beyond the memory cap: refused before anything is allocated.
      "$argon2id$v=19$m=" + std::to_string(kArgon2MaxMemoryKib + 1) + ",t=1,p=1" + tail,
  };
  for (const std::string& s : kBad) {
    EXPECT_FALSE(Verify(s, "pw")) << s;
  }
  Argon2Params p;
  EXPECT_FALSE(Argon2ParseParams("$argon2id$v=19$m=4294967296,t=1,p=1" + tail, p));
  std::string why;
  EXPECT_FALSE(Argon2Verify(kBad[13].data(), kBad[13].size(), nullptr, "pw", 2, why));
  EXPECT_NE(why.find("more memory"), std::string::npos) << why;
}

TEST(ToolArgon2, ProofNeedsThePasswordAndTheParameters) {
  const std::string stored = Hash("pw");
  std::string why;
  EXPECT_TRUE(Argon2Prove(stored, kSmall, nullptr, "pw", 2, why)) << why;
  EXPECT_FALSE(Argon2Prove(stored, kSmall, nullptr, "pW", 2, why));
  EXPECT_NE(why.find("does not verify"), std::string::npos) << why;
  EXPECT_FALSE(Argon2Prove(stored, {128, 1, 1}, nullptr, "pw", 2, why));
  EXPECT_FALSE(Argon2Prove(stored, {64, 2, 1}, nullptr, "pw", 2, why));
  EXPECT_NE(why.find("parameters"), std::string::npos) << why;
}

TEST(ToolArgon2, NameAndRefusal) {
  EXPECT_TRUE(IsArgon2idName("argon2id"));
  EXPECT_TRUE(IsArgon2idName("Argon2ID"));
  EXPECT_FALSE(IsArgon2idName("argon2"));
  EXPECT_FALSE(IsArgon2idName("argon2i"));
  EXPECT_NE(Argon2idOneWay("--from", "reencode").find("one-way"), std::string::npos);
}

}  // namespace
}  // namespace qxencode
