// The forms: the proof of each, the canonical check, the registry's facts,
// the one conversion path, and the keys they take.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "QXEncodeCli.h"
#include "core/argon2.h"
#include "core/keys.h"
#include "forms/conversion.h"
#include "forms/form.h"
#include "forms/key_use.h"
#include "forms/library_calls.h"
#include "forms/registry.h"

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

struct Outcome {
  bool ok;
  std::string value, why;
};

std::unique_ptr<Form> FormOf(std::int32_t method, const Key* key, Calls calls = Calls::Encode,
                             Format format = Format::Raw) {
  FormSetup setup;
  setup.key = key;
  setup.calls = calls;
  setup.format = format;
  return MakeForm(*FormOfMethod(method), setup);
}

Outcome MakeOne(const Form& form, const std::string& plain) {
  Scratch scratch;
  SecretBytes out;
  const Result r = form.Make(plain.data(), plain.size(), scratch, out);
  return {r.ok(), Text(out), r.reason()};
}

Outcome DecodeOne(const Form& form, const std::string& stored, bool lenient = false) {
  Scratch scratch;
  SecretBytes plain;
  const Result r = form.Decode(stored.data(), stored.size(), lenient, scratch, plain);
  return {r.ok(), Text(plain), r.reason()};
}

// Every method, encoded and decoded by the proof's own calls, gives back
// what the library's documented round trip promises; what it cannot give
// back is refused by Make with the reason, never the value, and verify's
// Matches refuses the same passwords.
TEST(ToolForms, MakeRefusesWhatWouldNotComeBack) {
  const Key key = KeyOf("proof-key");
  const struct {
    std::int32_t method;
    std::string plain;
    const char* why;  // null: made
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
    const auto form = FormOf(c.method, &key);
    const Outcome r = MakeOne(*form, c.plain);
    EXPECT_EQ(r.ok, c.why == nullptr) << c.method << ": " << r.why;
    if (c.why != nullptr) {
      EXPECT_EQ(r.why.find(c.why), 0u) << r.why;
      EXPECT_NE(r.why.find("this value would change"), std::string::npos) << r.why;
      EXPECT_TRUE(r.value.empty());
      // The stored form of the value cut at its NUL, or of its letters only.
      const std::string kept = c.method == MethodKeyedCbc ? std::string(c.plain.c_str()) : "ab";
      const Outcome stored = MakeOne(*form, kept);
      ASSERT_TRUE(stored.ok) << stored.why;
      Scratch scratch;
      const Result match = form->Matches(c.plain.data(), c.plain.size(), stored.value.data(),
                                         stored.value.size(), scratch);
      EXPECT_TRUE(match.refused()) << c.method;
      EXPECT_EQ(match.reason(), r.why);
      continue;
    }
    Scratch scratch;
    EXPECT_TRUE(
        form->Matches(c.plain.data(), c.plain.size(), r.value.data(), r.value.size(), scratch)
            .ok());
    if (c.method == MethodDigest) continue;
    const Outcome back = DecodeOne(*form, r.value);
    EXPECT_TRUE(back.ok) << c.method << ": " << back.why;
    EXPECT_EQ(back.value, c.plain) << c.method;
  }
}

// The proof's decoding is the library's: what QXReEncode makes of a value
// (re-encoded to Base64 and decoded again) is what DecodeValue gives.
TEST(ToolForms, DecodeValueAgreesWithReEncode) {
  const Key key = KeyOf("decode-key");
  Scratch scratch;
  for (std::int32_t m : {MethodDes, MethodAes, MethodBase64, MethodLetterBlock, MethodKeyedCbc}) {
    for (const std::string plain : {"x", "hunter2", "AMuchLongerPasswordOf40Characters1234567"}) {
      SecretBytes stored, decoded, viaBase64;
      ASSERT_TRUE(EncodeValue(m, &key, plain.data(), plain.size(), scratch, stored).ok());
      ASSERT_TRUE(DecodeValue(m, &key, stored.data(), stored.size(), scratch, decoded).ok());
      EXPECT_EQ(Text(decoded), plain) << m;
      stored.push_back('\0');
      char text[256] = {};
      const std::int32_t n =
          QXReEncode(stored.data(), static_cast<std::int32_t>(stored.size() - 1), text, sizeof text,
                     m, key.data(), key.length, MethodBase64, nullptr, 0);
      ASSERT_GE(n, 0) << m;
      ASSERT_TRUE(
          DecodeValue(MethodBase64, nullptr, text, static_cast<std::size_t>(n), scratch, viaBase64)
              .ok());
      EXPECT_EQ(Text(viaBase64), plain) << m;
    }
  }
  SecretBytes plain;
  const Result digest = DecodeValue(MethodDigest, nullptr, "0123456789abcdef", 16, scratch, plain);
  EXPECT_NE(digest.reason().find("ResultIrreversible"), std::string::npos) << digest.reason();
}

// A stored value read is its method's canonical form, or refused; lenient
// takes what the library takes.
TEST(ToolForms, StoredValuesMustBeCanonical) {
  const Key key = KeyOf("canon-key");
  const struct {
    Calls calls;
    std::int32_t method;
    std::string stored;
    bool canonical;
  } kCases[] = {
      {Calls::Encode, MethodBase64, "YWJj", true},
      {Calls::Encode, MethodBase64, "YWJ=", false},  // bits beyond the bytes
      {Calls::Encode, MethodBase64, "ab=c", false},
      {Calls::Encode, MethodBase64, "YW c", false},  // outside the alphabet
      {Calls::Text, MethodBase64, "YWJ=", false},
      {Calls::Encode, MethodDes, std::string("\x01\x02\x03", 3), true},  // any bytes
      {Calls::Encode, MethodAes, std::string(17, '\xff'), true},
  };
  for (const auto& c : kCases) {
    const auto form = FormOf(c.method, &key, c.calls);
    const Outcome strict = DecodeOne(*form, c.stored);
    EXPECT_EQ(strict.ok, c.canonical) << c.stored << ": " << strict.why;
    if (!c.canonical) {
      EXPECT_EQ(strict.why.find("not the canonical"), 0u) << strict.why;
    }
    EXPECT_TRUE(DecodeOne(*form, c.stored, true).ok) << c.stored;
  }
}

// The one path: a stored value decoded (canonical), its plaintext counted,
// made into the target form; a refused value's plaintext is counted too,
// decoded as the library does, so a wrong key is seen on refused values.
TEST(ToolForms, ConversionDecodesCountsAndMakes) {
  const auto base64 = FormOf(MethodBase64, nullptr);
  FormSetup hsSetup;
  const auto hs = MakeForm(*FindForm("hs"), hsSetup);
  Conversion c;
  c.source = base64.get();
  c.target = hs.get();
  Scratch scratch;
  SecretBytes out, direct;
  TextCount text;
  ASSERT_TRUE(Convert(c, "aHVudGVyMg==", 12, scratch, out, text).ok());
  ASSERT_TRUE(hs->Make("hunter2", 7, scratch, direct).ok());
  EXPECT_EQ(Text(out), Text(direct));
  EXPECT_EQ(text.total, 1u);
  EXPECT_TRUE(Convert(c, "YWJ=", 4, scratch, out, text).refused());  // not canonical
  EXPECT_EQ(text.total, 2u);
  EXPECT_TRUE(Convert(c, "AAEC", 4, scratch, out, text).refused());  // \0 \1 \2: not text
  EXPECT_EQ(text.notText, 1u);
  c.binaryPlaintexts = true;
  EXPECT_FALSE(c.ChecksText());
  c.source = nullptr;  // plaintexts read
  EXPECT_FALSE(c.ChecksText());
}

// The Hs form of a plaintext is that of its Base64 text, converted twice;
// a zero byte among the characters it reads is refused.
TEST(ToolForms, HsOfPlaintexts) {
  FormSetup setup;
  const auto hs = MakeForm(*FindForm("hs"), setup);
  const Outcome a = MakeOne(*hs, "hunter2");
  ASSERT_TRUE(a.ok) << a.why;
  EXPECT_EQ(a.value.size(), 24u);
  const Outcome nul = MakeOne(*hs, std::string("ab\0cd", 5));
  EXPECT_FALSE(nul.ok);
  EXPECT_EQ(nul.why.find("the Hs form reads a password up to its first zero byte"), 0u) << nul.why;
  // Beyond the eighth character the form reads nothing, a zero byte included.
  EXPECT_TRUE(MakeOne(*hs, std::string("abcdefgh\0", 9)).ok);
  Scratch scratch;
  EXPECT_TRUE(hs->Matches("hunter2", 7, a.value.data(), a.value.size(), scratch).ok());
  EXPECT_TRUE(hs->Matches("hunter\0x", 8, a.value.data(), a.value.size(), scratch).refused());
}

// What a store's values are classified by: each form holds the values it
// makes (one-way forms by their shape) and not another form's, and the
// lengths a column must hold bound every value made and decoded.
TEST(ToolForms, HoldsItsValuesWithinTheirLengths) {
  const Key key = KeyOf("a key of the store");
  for (const char* name : {"des", "digest", "aes", "base64", "letters", "cbc", "hs", "argon2id"}) {
    for (Format format : {Format::Hex, Format::Base64, Format::Raw}) {
      const FormRow& row = *FindForm(name);
      if (!row.raw && format != Format::Hex) continue;
      FormSetup setup;
      setup.key = row.NeedsKey() ? &key : nullptr;
      setup.format = format;
      setup.argon2.memoryKib = kArgon2MinMemoryKib;
      setup.argon2.time = 1;
      const auto form = MakeForm(row, setup);
      const std::string what = form->RecordName();
      const std::string other = "not a value, $:";
      Scratch scratch;
      SecretBytes plain;
      // Raw des and aes bytes are all values: any of them decodes.
      const bool all = row.everyValueCanonical && format == Format::Raw;
      EXPECT_EQ(form->Holds(other.data(), other.size(), scratch, plain), all) << what;
      for (std::size_t n = 0; n <= 40; n += row.method == 0 ? 20 : 1) {
        const std::string password =
            std::string("a1B2c3D4e5F6g7H8i9J0kLmNoPqRsTuVwXyZ0123").substr(0, n);
        const Outcome made = MakeOne(*form, password);
        if (!made.ok) continue;  // the empty password, which letters cannot make
        const auto m = static_cast<std::int64_t>(made.value.size());
        EXPECT_LE(m, form->MostMade(static_cast<std::int64_t>(n))) << what << " " << n;
        ASSERT_TRUE(form->Holds(made.value.data(), made.value.size(), scratch, plain)) << what;
        if (!row.decodes) continue;
        EXPECT_EQ(Text(plain), password) << what;
        EXPECT_GE(form->MostDecoded(m), static_cast<std::int64_t>(n)) << what << " " << n;
      }
    }
  }
}

TEST(ToolMethods, KeyBytesUsed) {
  const auto used = [](std::int32_t method, const std::string& key) {
    return KeyBytesUsed(*FormOfMethod(method), key.c_str(), static_cast<std::int32_t>(key.size()));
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
  const FormRow& des = *FormOfMethod(MethodDes);
  EXPECT_EQ(KeyLengthWarning(des, KeyOf("12345678"), "--key-env"), "");
  const std::string w = KeyLengthWarning(des, KeyOf("123456789"), "--key-env");
  EXPECT_EQ(w.find("warning: --key-env: method des reads the first 8 bytes"), 0u) << w;
}

TEST(ToolForms, OneTableForEveryFact) {
  EXPECT_EQ(FormList(LibraryMethod),
            "des (1), digest (2), aes (3), base64 (4), letters (5), cbc (6)");
  EXPECT_EQ(FormList(Decodes), "des (1), aes (3), base64 (4), letters (5), cbc (6)");
  for (std::int32_t m = 1; m <= 6; ++m) {
    const FormRow* f = FormOfMethod(m);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(FindForm(std::to_string(m)), f);
    EXPECT_EQ(FindForm(f->name), f);
    EXPECT_EQ(f->raw, m <= 3);
    EXPECT_EQ(f->NeedsKey(), m != MethodDigest && m != MethodBase64);
    EXPECT_NE(FormTable().find(std::string(f->name)), std::string::npos);
  }
  EXPECT_EQ(FormOfMethod(0), nullptr);
  EXPECT_EQ(FormOfMethod(7), nullptr);
  EXPECT_EQ(FindForm("Argon2ID"), FindForm("argon2id"));
  EXPECT_EQ(FindForm("7"), nullptr);
  EXPECT_FALSE(FindForm("hs")->decodes);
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
  EXPECT_EQ(LoadKey(source, key, error), KeyStatus::Usage);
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
