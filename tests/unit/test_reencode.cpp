// The re-encoding exports: QXReEncode from one method and key to another, and
// the two conversions of a stored password into the Hs form.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "QXEncodeCli.h"
#include "api_test_support.h"
#include "hs/hs_encoder.h"
#include "settings/settings.h"

namespace {

using qxtest::Buffer;
using qxtest::Len;

// EXPECT_GE is used because the ASSERT macros return from the function without a value, which a
// helper returning a string cannot do.
std::string Base64Of(const std::string& plain) {
  // Exact room for the padded text and its NUL: 12 bytes give 4 * (14 / 3) + 1 = 17, and 1 byte
  // gives 5.
  Buffer out(4 * ((plain.size() + 2) / 3) + 1);
  const int32_t n =
      QXEncode(MethodBase64, plain.data(), Len(plain), out.data(), out.capacity(), nullptr, 0);
  EXPECT_GE(n, 0);
  return out.head(static_cast<std::size_t>(n));
}

// The form a lone conversion gives, straight from the encoder.
std::string HsForm(std::uint32_t first, std::uint32_t second, const std::string& password) {
  // All 25 bytes are returned by count, so a comparison covers the whole form and does not stop at
  // a NUL inside it. The password goes in through c_str() with no length, so bytes after an
  // embedded NUL cannot count.
  char out[25];
  qx::HsSchedule schedule;
  qx::HsSetKey(schedule, first, second);
  qx::HsEncodePassword(schedule, password.c_str(), out);
  return std::string(out, sizeof out);
}

std::string DefaultForm(const std::string& password) {
  return HsForm(qx::DefaultHsKey[0], qx::DefaultHsKey[1], password);
}

// Used where a call has to clear what it was given. The refusal tests use untouchedFrom instead,
// because there even a write of zeros would be wrong. n must not exceed the size of the buffer.
bool AllZero(const Buffer& b, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (b.bytes[i] != '\0') return false;
  }
  return true;
}

// ---- QXReEncode ----

TEST(ReEncode, Base64ToBase64GivesBackTheSameText) {
  // Lengths 1, 4 and 7 each leave one byte over and so end in two pads, while length 3 ends in
  // none. The last value starts with a NUL and needs its explicit length, or it would be an empty
  // string.
  for (const std::string& plain : {std::string("a"), std::string("pass"), std::string("secret!"),
                                   std::string("\0\xff\x10", 3)}) {
    const std::string text = Base64Of(plain);
    // No spare room: the output is just large enough for the final text and its NUL, and the
    // shorter decoded value has to fit the same capacity on the way.
    Buffer out(text.size() + 1);
    EXPECT_EQ(QXReEncode(text.data(), Len(text), out.data(), out.capacity(), MethodBase64, nullptr,
                         0, MethodBase64, nullptr, 0),
              Len(text));
    // The comparison runs one past the text, so the terminator is checked as well.
    EXPECT_EQ(out.head(text.size() + 1), text + '\0');
  }
}

TEST(ReEncode, MovesAValueBetweenMethodsAndKeys) {
  const std::string plain = "s3cret-value";
  const char keyA[] = "first key";
  const char keyB[] = "second key";
  // An AES value is as long as its plaintext and has no NUL, so 12 bytes of capacity are enough
  // for 12 bytes of input.
  Buffer stored(plain.size());
  ASSERT_EQ(
      QXEncode(MethodAes, plain.data(), Len(plain), stored.data(), stored.capacity(), keyA, 9),
      Len(plain));

  Buffer moved(plain.size());
  ASSERT_EQ(QXReEncode(stored.data(), stored.capacity(), moved.data(), moved.capacity(), MethodAes,
                       keyA, 9, MethodAes, keyB, 10),
            Len(plain));
  // Decrypting with keyB alone shows that the second key replaced the first, which the returned
  // length could not show.
  Buffer back(plain.size());
  ASSERT_EQ(
      QXDecrypt(MethodAes, moved.data(), moved.capacity(), back.data(), back.capacity(), keyB, 10),
      Len(plain));
  EXPECT_EQ(back.head(plain.size()), plain);

  // Twelve bytes become 16 characters, and with the NUL 17 of the 32 bytes are used. The last
  // check covers the other 15, which a successful call has to leave at zero.
  Buffer text(32);
  EXPECT_EQ(QXReEncode(stored.data(), stored.capacity(), text.data(), text.capacity(), MethodAes,
                       keyA, 9, MethodBase64, nullptr, 0),
            16);
  EXPECT_EQ(text.head(17), Base64Of(plain) + '\0');
  EXPECT_EQ(std::string(text.bytes.data() + 17, 15), std::string(15, '\0'));
}

// The digest has its own result code, so a caller can tell a method that cannot be reversed from
// bad input. Length 7 fails because Base64 text comes in groups of four.
TEST(ReEncode, FailedDecodingLeavesTheOutputUnchanged) {
  const struct {
    const char* what;
    int32_t fromMethod;
    const char* input;
    int32_t length;
    int32_t expected;
  } cases[] = {
      {"digest cannot be undone", MethodDigest, "abcdefghijklmnop", 16, ResultIrreversible},
      {"Base64 of length 7", MethodBase64, "QUJDREV", 7, ResultError},
      {"negative length", MethodBase64, "QUJD", -4, ResultError},
  };
  for (const auto& c : cases) {
    Buffer out(32);
    EXPECT_EQ(QXReEncode(c.input, c.length, out.data(), out.capacity(), c.fromMethod, nullptr, 0,
                         MethodBase64, nullptr, 0),
              c.expected)
        << c.what;
    EXPECT_TRUE(out.untouchedFrom(0)) << c.what;
  }
}

// A wrong method code must not pass for a value: an unknown code on either
// side is refused before any other argument is looked at, with nothing
// written, whatever else is wrong with the call.
TEST(ReEncode, UnknownMethodOnEitherSideIsRefusedFirst) {
  // The valid codes run from 1 to 6, so 0 and 7 are the nearest wrong ones on either side. The
  // extremes catch a range check that overflows or handles the sign badly.
  for (int32_t unknown :
       {0, 7, -1, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()}) {
    SCOPED_TRACE(unknown);
    // The digest row proves the order of the checks: decoding first would return
    // ResultIrreversible, not ResultError. In the other rows a later check could give the same
    // code, so the untouched output is the second thing to look at.
    const struct {
      const char* what;
      int32_t from;
      int32_t to;
      const char* input;
      int32_t length;
      bool output;
      int32_t capacity;
    } cases[] = {
        {"unknown from", unknown, MethodBase64, "QUJD", 4, true, 8},
        {"unknown from, keyed to", unknown, MethodAes, "QUJD", 4, true, 8},
        {"unknown to", MethodBase64, unknown, "QUJD", 4, true, 8},
        {"unknown to from the digest", MethodDigest, unknown, "QUJD", 4, true, 8},
        {"both unknown", unknown, unknown, "QUJD", 4, true, 8},
        {"unknown from, null output", unknown, MethodBase64, "QUJD", 4, false, 8},
        {"unknown from, negative capacity", unknown, MethodBase64, "QUJD", 4, true, -1},
        {"unknown to, null input", MethodBase64, unknown, nullptr, 4, true, 8},
        {"unknown to, negative length", MethodBase64, unknown, "QUJD", -4, true, 8},
        {"unknown to, no room", MethodBase64, unknown, "QUJD", 4, true, 1},
    };
    for (const auto& c : cases) {
      // The buffer keeps its 8 bytes whatever capacity the row passes, so a stray write shows even
      // where the call was told -1 or 1.
      Buffer out(8);
      EXPECT_EQ(QXReEncode(c.input, c.length, c.output ? out.data() : nullptr, c.capacity, c.from,
                           "key", 3, c.to, "key", 3),
                ResultError)
          << c.what;
      EXPECT_TRUE(out.untouchedFrom(0)) << c.what;
    }
  }
}

// Here the first step succeeds and the second fails, so the output cannot simply be left unchanged
// as it is after failed decoding. It has to end as zeros, with nothing left of the decoded
// "ABCDEF".
TEST(ReEncode, CapacityForTheDecodingButNotTheEncodingEndsAllZero) {
  // 6 bytes and their NUL fit in 7, their Base64 text and NUL need 9.
  Buffer out(7);
  EXPECT_EQ(QXReEncode("QUJDREVG", 8, out.data(), out.capacity(), MethodBase64, nullptr, 0,
                       MethodBase64, nullptr, 0),
            ResultError);
  EXPECT_TRUE(AllZero(out, 7));
}

// ---- QX2HsReEncode and QX2HsReEncodeExt ----

TEST(HsReEncode, NeedsAnOutputOf25Bytes) {
  const std::string text = Base64Of("password");
  // One byte short of the form. The refusal comes before any clearing, so the buffer must still be
  // as it was.
  Buffer small(24);
  EXPECT_EQ(QX2HsReEncode(text.data(), Len(text), small.data(), 24, MethodBase64, nullptr, 0),
            ResultError);
  EXPECT_TRUE(small.untouchedFrom(0));
  EXPECT_EQ(QX2HsReEncode(text.data(), Len(text), nullptr, 25, MethodBase64, nullptr, 0),
            ResultError);

  // The result is 8, the length of the decoded password, not the 25 bytes written. Callers must
  // not take it for the size of the form.
  Buffer exact(25);
  EXPECT_EQ(QX2HsReEncode(text.data(), Len(text), exact.data(), 25, MethodBase64, nullptr, 0), 8);
  EXPECT_EQ(exact.head(25), DefaultForm("password"));
}

// Only the first eight characters shape the form, and a shorter password counts as padded with
// spaces to eight. The returned length is still that of the whole password: 9, 3, 6 and 11 for
// these rows.
TEST(HsReEncode, ReturnsTheDecodedLengthAndClearsTheWholeCapacity) {
  const struct {
    std::string password;
    std::string sameFormAs;
  } cases[] = {
      {"ninechars", "ninechar"},
      {"abc", "abc     "},
      {"\xff\x80pass", "\xff\x80pass"},
      {"passwordOne", "passwordTwo"},
  };
  for (const auto& c : cases) {
    const std::string text = Base64Of(c.password);
    // 40 is 25 for the form and 15 beyond it, and those 15 must come back as zeros.
    Buffer out(40);
    EXPECT_EQ(
        QX2HsReEncode(text.data(), Len(text), out.data(), out.capacity(), MethodBase64, nullptr, 0),
        Len(c.password));
    EXPECT_EQ(out.head(25), DefaultForm(c.sameFormAs)) << c.password;
    EXPECT_EQ(std::string(out.bytes.data() + 25, 15), std::string(15, '\0'));
  }
}

// Unlike QXReEncode, which leaves its output alone when decoding fails, this conversion clears the
// full capacity and then returns the code of the decoding.
TEST(HsReEncode, FailedDecodingReturnsItsCodeWithTheOutputCleared) {
  const struct {
    const char* what;
    int32_t method;
    const char* input;
    int32_t length;
    int32_t expected;
  } cases[] = {
      {"digest", MethodDigest, "abcdefghijklmnop", 16, ResultIrreversible},
      {"Base64 of length 7", MethodBase64, "QUJDREV", 7, ResultError},
      {"null input", MethodBase64, nullptr, 4, ResultError},
  };
  for (const auto& c : cases) {
    Buffer out(30);
    EXPECT_EQ(QX2HsReEncode(c.input, c.length, out.data(), out.capacity(), c.method, nullptr, 0),
              c.expected)
        << c.what;
    EXPECT_TRUE(AllZero(out, 30)) << c.what;
  }
}

TEST(HsReEncode, UnknownMethodIsRefusedFirst) {
  const std::uint32_t pair[2] = {0x01020304, 0xa0b0c0d0};
  for (int32_t unknown :
       {0, 7, -1, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()}) {
    SCOPED_TRACE(unknown);
    // Room for the form, and the capacity check that would come first.
    for (int32_t capacity : {25, 24}) {
      // The buffer has 25 bytes even when the call is told 24. Finding it untouched, not zeroed,
      // shows that the method is refused before the clearing that a failed decoding brings.
      Buffer out(25);
      EXPECT_EQ(QX2HsReEncode("QUJD", 4, out.data(), capacity, unknown, nullptr, 0), ResultError);
      EXPECT_EQ(QX2HsReEncodeExt("QUJD", 4, out.data(), capacity, unknown, nullptr, 0, nullptr),
                ResultError);
      EXPECT_EQ(QX2HsReEncodeExt("QUJD", 4, out.data(), capacity, unknown, "k", 1, pair),
                ResultError);
      EXPECT_TRUE(out.untouchedFrom(0)) << "capacity " << capacity;
    }
    // Every argument is wrong here, and with a null output only the returned code can be checked.
    EXPECT_EQ(QX2HsReEncode(nullptr, -1, nullptr, 0, unknown, nullptr, 0), ResultError);
  }
}

TEST(HsReEncode, DecodesAnyStoredFormBeforeConverting) {
  // An AES value holds raw bytes: the password ends at the first NUL.
  const std::string plain("pin\0rest", 8);
  Buffer stored(plain.size());
  ASSERT_EQ(QXEncode(MethodAes, plain.data(), Len(plain), stored.data(), stored.capacity(), "k", 1),
            8);
  Buffer out(25);
  // The length returned is 8, the full decoded value with its NUL and "rest", although only "pin"
  // enters the form.
  EXPECT_EQ(QX2HsReEncode(stored.data(), 8, out.data(), 25, MethodAes, "k", 1), 8);
  EXPECT_EQ(out.head(25), DefaultForm("pin"));
}

TEST(HsReEncode, ExtUsesTheCallersPairOrTheBuiltInOne) {
  const std::string text = Base64Of("letmein!");
  // The text, method and capacity stay fixed, so a difference between two results can come only
  // from the pair.
  auto convert = [&](const std::uint32_t* hsKey) {
    Buffer out(25);
    EXPECT_EQ(
        QX2HsReEncodeExt(text.data(), Len(text), out.data(), 25, MethodBase64, nullptr, 0, hsKey),
        8);
    return out.head(25);
  };
  Buffer plain(25);
  ASSERT_EQ(QX2HsReEncode(text.data(), Len(text), plain.data(), 25, MethodBase64, nullptr, 0), 8);
  const std::string builtIn = plain.head(25);

  const std::uint32_t defaults[2] = {qx::DefaultHsKey[0], qx::DefaultHsKey[1]};
  // The same two words in the other order must give another form, which shows that the order of
  // the pair matters. Comparing with HsForm then shows that the words are used in the order given,
  // not merely that the result changed.
  const std::uint32_t exchanged[2] = {qx::DefaultHsKey[1], qx::DefaultHsKey[0]};
  const std::uint32_t own[2] = {0x01020304, 0xa0b0c0d0};
  EXPECT_EQ(convert(nullptr), builtIn);
  EXPECT_EQ(convert(defaults), builtIn);
  EXPECT_NE(convert(exchanged), builtIn);
  EXPECT_EQ(convert(exchanged), HsForm(exchanged[0], exchanged[1], "letmein!"));
  EXPECT_EQ(convert(own), HsForm(own[0], own[1], "letmein!"));
}

}  // namespace
