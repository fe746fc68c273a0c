// The conversion core: the proof of each operation, the method facts it
// reads, and the keys it takes.
#include "core/proof.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "QXEncodeCli.h"
#include "core/convert.h"
#include "core/keys.h"
#include "core/methods.h"

namespace qxencode {
namespace {

std::string Text(const SecretBytes& b) { return std::string(b.data(), b.size()); }

Key KeyOf(const std::string& bytes) {
  Key key;
  key.bytes.assign(bytes.begin(), bytes.end());
  key.length = static_cast<std::int32_t>(bytes.size());
  key.bytes.push_back('\0');
  key.present = true;
  return key;
}

struct Result {
  bool ok;
  std::string value, why;
};

Result ConvertOne(const Job& job, const std::string& value) {
  Scratch scratch;
  SecretBytes out;
  std::string why;
  const bool ok = Convert(job, value.data(), value.size(), scratch, out, why);
  return {ok, Text(out), why};
}

// Every method, encoded and decoded by the proof's own calls, gives back
// what the library's documented round trip promises; what it cannot give
// back is refused by Convert with the reason, never the value.
TEST(ToolProof, EncodeRefusesWhatWouldNotComeBack) {
  const Key key = KeyOf("proof-key");
  const struct {
    std::int32_t method;
    std::string plain;
    const char* why;  // null: converted
  } kCases[] = {
      {MethodDes, std::string("a\0b\n\xff", 5), nullptr},
      {MethodAes, std::string("\0", 1), nullptr},
      {MethodDigest, "anything", nullptr},
      {MethodBase64, std::string("\0\0", 2), nullptr},
      {MethodLetterBlock, "Abc123xyz9Q", nullptr},
      {MethodLetterBlock, "", nullptr},
      {MethodLetterBlock, "a-b", "method letters keeps only letters and digits"},
      {MethodLetterBlock, "\xe9t\xe9", "method letters keeps only letters and digits"},
      {MethodLetterBlock, std::string("ab\0c", 4),
       "method letters reads a value up to its first zero"},
      {MethodKeyedCbc, "sixteen byte val", nullptr},
      {MethodKeyedCbc, "", nullptr},
      {MethodKeyedCbc, std::string("ab\0", 3), "method cbc reads a value up to its first zero"},
      {MethodKeyedCbc, std::string("\0ab", 3), "method cbc reads a value up to its first zero"},
  };
  for (const auto& c : kCases) {
    Job job;
    job.operation = Operation::Encode;
    job.method = c.method;
    job.key = &key;
    job.format = Format::Raw;
    const Result r = ConvertOne(job, c.plain);
    EXPECT_EQ(r.ok, c.why == nullptr) << c.method << ": " << r.why;
    if (c.why != nullptr) {
      EXPECT_EQ(r.why.find(c.why), 0u) << r.why;
      EXPECT_NE(r.why.find("this value would change"), std::string::npos) << r.why;
      EXPECT_TRUE(r.value.empty());
    } else if (c.method != MethodDigest) {
      job.operation = Operation::Decrypt;
      const Result back = ConvertOne(job, r.value);
      EXPECT_TRUE(back.ok) << c.method << ": " << back.why;
      EXPECT_EQ(back.value, c.plain) << c.method;
    }
  }
}

// The proof's decoding is the library's: what QXReEncode makes of a value
// (re-encoded to Base64 and decoded again) is what DecodeValue gives.
TEST(ToolProof, DecodeValueAgreesWithReEncode) {
  const Key key = KeyOf("decode-key");
  Scratch scratch;
  for (std::int32_t m : {MethodDes, MethodAes, MethodBase64, MethodLetterBlock, MethodKeyedCbc}) {
    for (const std::string plain : {"x", "hunter2", "AMuchLongerPasswordOf40Characters1234567"}) {
      SecretBytes stored, decoded, viaBase64;
      std::string why;
      ASSERT_TRUE(EncodeValue(m, &key, plain.data(), plain.size(), scratch, stored, why)) << why;
      ASSERT_TRUE(DecodeValue(m, &key, stored.data(), stored.size(), scratch, decoded, why)) << why;
      EXPECT_EQ(Text(decoded), plain) << m;
      stored.push_back('\0');
      char text[256] = {};
      const std::int32_t n =
          QXReEncode(stored.data(), static_cast<std::int32_t>(stored.size() - 1), text, sizeof text,
                     m, key.data(), key.length, MethodBase64, nullptr, 0);
      ASSERT_GE(n, 0) << m;
      ASSERT_TRUE(DecodeValue(MethodBase64, nullptr, text, static_cast<std::size_t>(n), scratch,
                              viaBase64, why))
          << why;
      EXPECT_EQ(Text(viaBase64), plain) << m;
    }
  }
  SecretBytes plain;
  std::string why;
  EXPECT_FALSE(DecodeValue(MethodDigest, nullptr, "0123456789abcdef", 16, scratch, plain, why));
  EXPECT_NE(why.find("ResultIrreversible"), std::string::npos) << why;
}

// A stored value read is its method's canonical form, or refused; --lenient
// takes what the library takes.
TEST(ToolProof, StoredValuesMustBeCanonical) {
  const Key key = KeyOf("canon-key");
  const struct {
    Operation operation;
    std::int32_t method;
    std::string stored;
    bool canonical;
  } kCases[] = {
      {Operation::Decrypt, MethodBase64, "YWJj", true},
      {Operation::Decrypt, MethodBase64, "YWJ=", false},  // bits beyond the bytes
      {Operation::Decrypt, MethodBase64, "ab=c", false},
      {Operation::Decrypt, MethodBase64, "YW c", false},  // outside the alphabet
      {Operation::DecryptText, MethodBase64, "YWJ=", false},
      {Operation::Decrypt, MethodDes, std::string("\x01\x02\x03", 3), true},  // any bytes
      {Operation::Decrypt, MethodAes, std::string(17, '\xff'), true},
      {Operation::ReEncode, MethodBase64, "YWI=", true},
      {Operation::ReEncode, MethodBase64, "YWJ=", false},
      {Operation::Hs, MethodBase64, "YWJ=", false},
  };
  for (const auto& c : kCases) {
    Job job;
    job.operation = c.operation;
    job.method = c.method;
    job.toMethod = MethodBase64;
    job.key = &key;
    job.format = Format::Raw;
    const Result strict = ConvertOne(job, c.stored);
    EXPECT_EQ(strict.ok, c.canonical) << c.stored << ": " << strict.why;
    if (!c.canonical) {
      EXPECT_EQ(strict.why.find("not the canonical"), 0u) << strict.why;
    }
    job.lenient = true;
    EXPECT_TRUE(ConvertOne(job, c.stored).ok) << c.stored;
  }
}

// The Hs form of a plaintext is that of its Base64 text, converted twice;
// a zero byte among the characters it reads is refused.
TEST(ToolProof, HsOfPlaintexts) {
  Job plain;
  plain.operation = Operation::Hs;
  plain.plain = true;
  Job stored = plain;
  stored.plain = false;
  stored.method = MethodBase64;
  const Result a = ConvertOne(plain, "hunter2");
  const Result b = ConvertOne(stored, "aHVudGVyMg==");
  ASSERT_TRUE(a.ok) << a.why;
  ASSERT_TRUE(b.ok) << b.why;
  EXPECT_EQ(a.value.size(), 24u);
  EXPECT_EQ(a.value, b.value);
  const Result nul = ConvertOne(plain, std::string("ab\0cd", 5));
  EXPECT_FALSE(nul.ok);
  EXPECT_EQ(nul.why.find("the Hs form reads a password up to its first zero byte"), 0u) << nul.why;
  // Beyond the eighth character the form reads nothing, a zero byte included.
  EXPECT_TRUE(ConvertOne(plain, std::string("abcdefgh\0", 9)).ok);
}

TEST(ToolMethods, KeyBytesUsed) {
  const auto used = [](std::int32_t method, const std::string& key) {
    return KeyBytesUsed(method, key.c_str(), static_cast<std::int32_t>(key.size()));
  };
  const std::string k32(32, 'k'), k40(40, 'k');
  EXPECT_EQ(used(MethodDes, "1234567"), 7);
  EXPECT_EQ(used(MethodDes, "123456789"), 8);
  EXPECT_EQ(used(MethodAes, k40), 32);
  EXPECT_EQ(used(MethodAes, std::string(16, 'k') + '\0' + std::string(15, 'k')), 16);
  EXPECT_EQ(used(MethodAes, std::string(20, 'k') + '\0' + std::string(11, 'k')), 24);
  EXPECT_EQ(used(MethodAes, std::string(28, 'k') + '\0' + "kkk"), 32);
  EXPECT_EQ(used(MethodAes, std::string("k\0k", 3)), 3);  // all within the 16 bytes read
  EXPECT_EQ(used(MethodLetterBlock, "abcdefghijk"), 10);
  EXPECT_EQ(used(MethodLetterBlock, std::string("ab\0cd", 5)), 2);
  EXPECT_EQ(used(MethodKeyedCbc, k40), 40);
  EXPECT_EQ(used(MethodKeyedCbc, std::string("ab\0cd", 5)), 2);
  EXPECT_EQ(used(MethodKeyedCbc, k32.substr(0, 31)), 31);  // stretched, every character read
  EXPECT_EQ(used(MethodKeyedCbc, std::string(31, 'k') + '\0' + "kk"), 34);  // 32 or more: all
  EXPECT_EQ(used(MethodBase64, "key"), 0);
  EXPECT_EQ(KeyLengthWarning(MethodDes, KeyOf("12345678"), "--key-env"), "");
  const std::string w = KeyLengthWarning(MethodDes, KeyOf("123456789"), "--key-env");
  EXPECT_EQ(w.find("warning: --key-env: method des reads the first 8 bytes"), 0u) << w;
}

TEST(ToolMethods, OneTableForEveryFact) {
  EXPECT_EQ(MethodList(), "des (1), digest (2), aes (3), base64 (4), letters (5), cbc (6)");
  for (std::int32_t m = 1; m <= 6; ++m) {
    const MethodFacts* f = FindMethod(m);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(IsRawForm(m), m <= 3);
    EXPECT_EQ(NeedsKey(m), m != MethodDigest && m != MethodBase64);
    EXPECT_NE(MethodListing().find(std::string(f->name)), std::string::npos);
  }
  EXPECT_EQ(FindMethod(0), nullptr);
  EXPECT_EQ(FindMethod(7), nullptr);
}

// A variable read for a key no longer holds it, in the environment block
// itself (what /proc/PID/environ shows) nor in the list of variables.
TEST(ToolKeys, VariableWipedAndUnset) {
  ASSERT_EQ(::setenv("QXENCODE_TEST_KEY", "wipe-me", 1), 0);
  const char* block = std::getenv("QXENCODE_TEST_KEY");
  ASSERT_NE(block, nullptr);
  KeySource source;
  source.env = "QXENCODE_TEST_KEY";
  Key key;
  std::string error;
  ASSERT_EQ(LoadKey(source, key, error), KeyStatus::Loaded) << error;
  EXPECT_EQ(std::string(key.data(), 7), "wipe-me");
  EXPECT_EQ(std::getenv("QXENCODE_TEST_KEY"), nullptr);
  // setenv's copy is still allocated (glibc keeps it): its bytes are zero.
  EXPECT_EQ(std::memcmp(block, "\0\0\0\0\0\0\0", 7), 0);
}

TEST(ToolKeys, EmptyKeysRefusedUnlessAskedForByName) {
  ASSERT_EQ(::setenv("QXENCODE_TEST_EMPTY", "", 1), 0);
  KeySource source;
  source.env = "QXENCODE_TEST_EMPTY";
  Key key;
  std::string error;
  EXPECT_EQ(LoadKey(source, key, error), KeyStatus::Empty);
  EXPECT_NE(error.find("key is empty"), std::string::npos) << error;
  KeySource builtIn;
  builtIn.builtIn = true;
  ASSERT_EQ(LoadKey(builtIn, key, error), KeyStatus::Loaded);
  EXPECT_EQ(key.length, 0);
  ASSERT_NE(key.data(), nullptr);  // the library refuses a null key for keyed methods
  EXPECT_EQ(key.data()[0], '\0');
}

// A pair whose second word is wrong leaves the words as they were: nothing
// of the first word is left behind.
TEST(ToolKeys, HsKeyWrittenOnlyWhole) {
  std::uint32_t words[2] = {0, 0};
  std::string why;
  EXPECT_FALSE(ParseHsKey("12345678:xyz", words, why));
  EXPECT_EQ(words[0], 0u);
  EXPECT_EQ(words[1], 0u);
}

}  // namespace
}  // namespace qxencode
