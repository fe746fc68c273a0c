// Method 6 through QXEncode and QXDecode: the exact byte counts the capacity
// rule works with, and what an empty or refused input gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "QXEncodeCli.h"
#include "api/dispatch.h"
#include "api_test_support.h"

namespace {

using qxtest::Buffer;
using qxtest::Len;

const char Key[] = "method six key";

std::string EncodeText(const std::string& plain) {
  Buffer out(200);
  const int32_t r =
      QXEncode(MethodKeyedCbc, plain.data(), Len(plain), out.data(), out.capacity(), Key, 0);
  EXPECT_GT(r, 0);
  return out.head(static_cast<std::size_t>(std::max(r, 0)));
}

// Encoding writes 4 * ceil(max(n, 16) / 3) + 1 bytes: one byte less is refused
// even where the caller-visible test n + n/3 passes.
TEST(ApiKeyedCbc, EncodingNeedsTheTextAndItsNul) {
  for (int32_t n = 1; n <= 40; ++n) {
    SCOPED_TRACE(n);
    const std::string plain(static_cast<std::size_t>(n), 'x');
    const int32_t writes = 4 * ((std::max(n, 16) + 2) / 3) + 1;
    Buffer tight(static_cast<std::size_t>(writes));
    EXPECT_EQ(QXEncode(MethodKeyedCbc, plain.data(), n, tight.data(), writes - 1, Key, 0),
              ResultError);
    EXPECT_TRUE(tight.untouchedFrom(0));
    EXPECT_EQ(QXEncode(MethodKeyedCbc, plain.data(), n, tight.data(), writes, Key, 0), writes - 1);
    EXPECT_EQ(tight.bytes[static_cast<std::size_t>(writes - 1)], '\0');
  }
}

// Decoding writes d + 1 bytes, d the count the text decodes to; the
// caller-visible test 3n/4 + n mod 4 must pass too. For 18, 21 and 30 bytes
// the test alone would pass with one byte less than is written.
TEST(ApiKeyedCbc, DecodingNeedsTheDecodedCountAndItsNul) {
  struct Case {
    std::size_t plain;  // plaintext length, giving the text
    int32_t d;          // bytes the text decodes to
  };
  for (const Case c : {Case{5, 16}, Case{16, 16}, Case{17, 17}, Case{18, 18}, Case{19, 19},
                       Case{21, 21}, Case{30, 30}}) {
    SCOPED_TRACE(c.plain);
    const std::string plain(c.plain, 'y');
    const std::string text = EncodeText(plain);
    const int32_t needed = std::max(3 * Len(text) / 4 + Len(text) % 4, c.d + 1);
    Buffer out(64);
    EXPECT_EQ(qx::QXDecode(MethodKeyedCbc, text.data(), Len(text), out.data(), needed - 1, Key, 0),
              ResultError);
    EXPECT_TRUE(out.untouchedFrom(0));
    EXPECT_EQ(qx::QXDecode(MethodKeyedCbc, text.data(), Len(text), out.data(), needed, Key, 0),
              Len(plain));
    EXPECT_EQ(out.head(c.plain), plain);
    EXPECT_EQ(out.head(static_cast<std::size_t>(c.d) + 1).substr(c.plain),
              std::string(static_cast<std::size_t>(c.d) + 1 - c.plain, '\0'));
    EXPECT_TRUE(out.untouchedFrom(static_cast<std::size_t>(c.d) + 1));
  }
}

TEST(ApiKeyedCbc, EmptyRefusedAndKeylessInputs) {
  Buffer out(32);
  // A first byte NUL is an empty input: 0, nothing written.
  EXPECT_EQ(QXEncode(MethodKeyedCbc, "\0abc", 4, out.data(), 32, Key, 0), 0);
  EXPECT_EQ(qx::QXDecode(MethodKeyedCbc, "\0abc", 4, out.data(), 32, Key, 0), 0);
  EXPECT_EQ(QXEncode(MethodKeyedCbc, "", 0, out.data(), 0, Key, 0), 0);
  EXPECT_TRUE(out.untouchedFrom(0));

  // Text of unusable length, and a null key.
  EXPECT_EQ(qx::QXDecode(MethodKeyedCbc, "QUJDREVG", 7, out.data(), 32, Key, 0), ResultError);
  EXPECT_EQ(qx::QXDecode(MethodKeyedCbc, "QUJDREVG", 0, out.data(), 32, Key, 0), ResultError);
  EXPECT_EQ(QXEncode(MethodKeyedCbc, "abc", 3, out.data(), 32, nullptr, 0), ResultError);
  EXPECT_EQ(qx::QXDecode(MethodKeyedCbc, "QUJDREVG", 8, out.data(), 32, nullptr, 0), ResultError);
  EXPECT_TRUE(out.untouchedFrom(0));

  // A length of 0 with a non-empty string enciphers 16 zero bytes.
  EXPECT_EQ(QXEncode(MethodKeyedCbc, "x", 0, out.data(), 25, Key, 0), 24);
  Buffer back(20);
  EXPECT_EQ(qx::QXDecode(MethodKeyedCbc, out.data(), 24, back.data(), 18, Key, 0), 0);
  EXPECT_EQ(back.head(17), std::string(17, '\0'));
}

}  // namespace
