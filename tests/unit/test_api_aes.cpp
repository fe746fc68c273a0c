// Method 3 through the exported operations: results, capacities, and the
// text pair with its in-place decoding.
#include <gtest/gtest.h>

#include <string>

#include "QXEncodeCli.h"
#include "api/dispatch.h"
#include "api_test_support.h"
#include "cipher/aes_method.h"

namespace {

using qxtest::Buffer;
using qxtest::Len;

// The key is 16 characters long and the calls pass 16, so the literal's closing NUL is not part of
// the key.
const char Key[] = "method three key";

// Gets the expected ciphertext from the buffer routine itself, so these tests check how the
// exports pass data on and leave the cipher's own correctness to other tests.
std::string Raw(const std::string& plain) {
  std::string out(plain.size(), '\0');
  qx::AesEncryptBuffer(reinterpret_cast<const std::uint8_t*>(plain.data()), Len(plain),
                       reinterpret_cast<std::uint8_t*>(out.data()),
                       reinterpret_cast<const std::uint8_t*>(Key), 16);
  return out;
}

TEST(ApiAes, RawOperationsWriteExactlyTheInputLength) {
  // The explicit length keeps the bytes after the embedded NUL; without it the string would end at
  // 16. 21 bytes make one whole block and a 5-byte tail that starts with the zero byte.
  const std::string plain("twenty-one bytes\0 abc", 21);
  const std::string cipher = Raw(plain);
  using Op = qxtest::Export;
  struct Case {
    const char* name;
    Op op;
    const std::string* in;
    const std::string* out;
  };
  const Case cases[] = {{"QXEncode", QXEncode, &plain, &cipher},
                        {"QXEncrypt", QXEncrypt, &plain, &cipher},
                        {"QXDecode", qxtest::Decode, &cipher, &plain},
                        {"QXDecrypt", QXDecrypt, &cipher, &plain}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Buffer exact(21);
    EXPECT_EQ(c.op(MethodAes, c.in->data(), 21, exact.data(), 21, Key, 16), 21);
    EXPECT_EQ(exact.head(21), *c.out);

    Buffer small(21);
    EXPECT_EQ(c.op(MethodAes, c.in->data(), 21, small.data(), 20, Key, 16), ResultError);
    EXPECT_TRUE(small.untouchedFrom(0));
    // The capacity is sufficient here, which leaves the null key as the reason for the refusal.
    EXPECT_EQ(c.op(MethodAes, c.in->data(), 21, small.data(), 21, nullptr, 0), ResultError);
    EXPECT_TRUE(small.untouchedFrom(0));

    Buffer empty(4);
    // Raw output has no terminator, so empty input succeeds even with no capacity.
    EXPECT_EQ(c.op(MethodAes, c.in->data(), 0, empty.data(), 0, Key, 16), 0);
    EXPECT_TRUE(empty.untouchedFrom(0));
  }
}

TEST(ApiAes, TextPairOfNineBytesAndInPlaceDecoding) {
  const std::string plain = "nine byte";
  Buffer text(13);
  ASSERT_EQ(QXEncryptText(MethodAes, plain.data(), 9, text.data(), 13, Key, 16), 12);
  EXPECT_EQ(text.bytes[12], '\0');

  // The capacity test passes at 12, but the text and its NUL need 13.
  Buffer tight(12);
  EXPECT_EQ(QXEncryptText(MethodAes, plain.data(), 9, tight.data(), 12, Key, 16), ResultError);
  EXPECT_TRUE(tight.untouchedFrom(0));

  // The "#" lies just past the 12 characters passed as input and shows whether decoding writes
  // beyond them.
  std::string input = text.head(12) + "#";
  Buffer out(9);
  ASSERT_EQ(QXDecryptText(MethodAes, input.data(), 12, out.data(), 9, Key, 16), 9);
  EXPECT_EQ(out.head(9), plain);
  EXPECT_EQ(input.substr(0, 9), Raw(plain)) << "the decoded ciphertext stays in the input";
  EXPECT_EQ(input[9], '\0');
  // Nine decoded bytes and a NUL overwrite positions 0 to 9, so characters 10 and 11 and the "#"
  // must survive.
  EXPECT_EQ(input.substr(10), std::string(text.head(12).substr(10)) + "#");
}

TEST(ApiAes, TextPairEdges) {
  Buffer out(4);
  EXPECT_EQ(QXEncryptText(MethodAes, "", 0, out.data(), 1, Key, 16), 0);
  EXPECT_EQ(out.bytes[0], '\0');
  EXPECT_TRUE(out.untouchedFrom(1));

  char empty[] = "";
  Buffer back(4);
  EXPECT_EQ(QXDecryptText(MethodAes, empty, 0, back.data(), 1, Key, 16), 0);
  EXPECT_EQ(back.bytes[0], '\0');

  // The loop takes each string by value because the call needs writable input. Six characters are
  // not a multiple of four; the second text has a valid length but begins with NUL. Both must be
  // refused before the in-place decoding changes the input.
  for (std::string bad : {std::string("abcdef"), std::string("\0bcd", 4)}) {
    const std::string before = bad;
    Buffer none(8);
    EXPECT_EQ(QXDecryptText(MethodAes, bad.data(), Len(bad), none.data(), 8, Key, 16), ResultError);
    EXPECT_EQ(bad, before);
    EXPECT_TRUE(none.untouchedFrom(0));
  }
}

}  // namespace
