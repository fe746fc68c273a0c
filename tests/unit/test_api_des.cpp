// Method 1 through the exported operations: results, capacities, and the
// text pair with its in-place decoding.
#include <gtest/gtest.h>

#include <string>

#include "QXEncodeCli.h"
#include "api/dispatch.h"
#include "api_test_support.h"
#include "cipher/des_method.h"

namespace {

using qxtest::Buffer;
using qxtest::Len;

// Eight characters, matching the key length of 8 in the calls; the closing NUL is left out.
const char Key[] = "des key!";

// Calls the DES buffer routine directly to obtain the bytes the exports must reproduce. A fault
// inside that routine would appear on both sides and go unnoticed here.
std::string Raw(const std::string& plain) {
  std::string out(plain.size(), '\0');
  qx::DesEncryptBuffer(reinterpret_cast<const std::uint8_t*>(plain.data()), Len(plain),
                       reinterpret_cast<std::uint8_t*>(out.data()),
                       reinterpret_cast<const std::uint8_t*>(Key), 8);
  return out;
}

TEST(ApiDes, RawOperationsWriteExactlyTheInputLength) {
  // Two whole 8-byte blocks and five bytes over. The length argument is needed because the text
  // contains a NUL at index 16, where a plain literal conversion would stop.
  const std::string plain("twenty-one bytes\0 abc", 21);
  const std::string cipher = Raw(plain);
  // Rules out a routine that changes nothing, for which a mere copy would count as correct output.
  ASSERT_NE(cipher, plain);
  using Op = qxtest::Export;
  struct Case {
    const char* name;
    Op op;
    const std::string* in;
    const std::string* out;
  };
  // The first two rows turn plaintext into ciphertext and the last two reverse it, so one loop
  // body can check both directions against known bytes.
  const Case cases[] = {{"QXEncode", QXEncode, &plain, &cipher},
                        {"QXEncrypt", QXEncrypt, &plain, &cipher},
                        {"QXDecode", qxtest::Decode, &cipher, &plain},
                        {"QXDecrypt", QXDecrypt, &cipher, &plain}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Buffer exact(21);
    EXPECT_EQ(c.op(MethodDes, c.in->data(), 21, exact.data(), 21, Key, 8), 21);
    EXPECT_EQ(exact.head(21), *c.out);

    // Spare capacity must change neither the result nor the bytes from position 21 on.
    Buffer roomy(30);
    EXPECT_EQ(c.op(MethodDes, c.in->data(), 21, roomy.data(), 30, Key, 8), 21);
    EXPECT_EQ(roomy.head(21), *c.out);
    EXPECT_TRUE(roomy.untouchedFrom(21));

    Buffer refused(21);
    EXPECT_EQ(c.op(MethodDes, c.in->data(), 21, refused.data(), 20, Key, 8), ResultError);
    // The output is large enough this time, so the refusal is due to the missing key.
    EXPECT_EQ(c.op(MethodDes, c.in->data(), 21, refused.data(), 21, nullptr, 0), ResultError);
    EXPECT_TRUE(refused.untouchedFrom(0));

    Buffer empty(4);
    // Empty input returns 0 as a success, with or without room, and no terminator is added.
    EXPECT_EQ(c.op(MethodDes, c.in->data(), 0, empty.data(), 0, Key, 8), 0);
    EXPECT_EQ(c.op(MethodDes, c.in->data(), 0, empty.data(), 4, Key, 8), 0);
    EXPECT_TRUE(empty.untouchedFrom(0));
  }
}

TEST(ApiDes, TextPairOfNineBytesAndInPlaceDecoding) {
  const std::string plain = "nine byte";
  Buffer text(16);
  // 9 / 3 * 4 gives 12 characters, and the NUL brings the space needed to 13.
  ASSERT_EQ(QXEncryptText(MethodDes, plain.data(), 9, text.data(), 13, Key, 8), 12);
  EXPECT_EQ(text.bytes[12], '\0');
  EXPECT_TRUE(text.untouchedFrom(13));

  // The capacity test passes at 12, but the text and its NUL need 13.
  Buffer tight(12);
  EXPECT_EQ(QXEncryptText(MethodDes, plain.data(), 9, tight.data(), 12, Key, 8), ResultError);
  EXPECT_EQ(QXEncryptText(MethodDes, plain.data(), 9, tight.data(), 11, Key, 8), ResultError);
  EXPECT_TRUE(tight.untouchedFrom(0));

  // A separate copy is kept because a successful decode overwrites its input; the "#" marks the
  // first byte beyond the length passed.
  const std::string stored = text.head(12) + "#";
  std::string input = stored;
  Buffer small(9);
  // The capacity is one byte below the nine decoded bytes, and the comparison that follows proves
  // the check runs before the input is modified.
  EXPECT_EQ(QXDecryptText(MethodDes, input.data(), 12, small.data(), 8, Key, 8), ResultError);
  EXPECT_EQ(input, stored);
  EXPECT_TRUE(small.untouchedFrom(0));

  Buffer out(12);
  ASSERT_EQ(QXDecryptText(MethodDes, input.data(), 12, out.data(), 9, Key, 8), 9);
  EXPECT_EQ(out.head(9), plain);
  EXPECT_TRUE(out.untouchedFrom(9));
  EXPECT_EQ(input.substr(0, 9), Raw(plain)) << "the decoded ciphertext stays in the input";
  EXPECT_EQ(input[9], '\0');
  // Only 10 of the 12 characters are overwritten: nine by ciphertext and one by the NUL.
  EXPECT_EQ(input.substr(10), stored.substr(10));
}

TEST(ApiDes, TextPairEdges) {
  Buffer out(4);
  // The terminator alone takes one byte, so capacity 0 fails and capacity 1 succeeds with result
  // 0.
  EXPECT_EQ(QXEncryptText(MethodDes, "", 0, out.data(), 0, Key, 8), ResultError);
  EXPECT_TRUE(out.untouchedFrom(0));
  EXPECT_EQ(QXEncryptText(MethodDes, "", 0, out.data(), 1, Key, 8), 0);
  EXPECT_EQ(out.bytes[0], '\0');
  EXPECT_TRUE(out.untouchedFrom(1));

  char empty[] = "";
  Buffer back(4);
  EXPECT_EQ(QXDecryptText(MethodDes, empty, 0, back.data(), 0, Key, 8), ResultError);
  EXPECT_TRUE(back.untouchedFrom(0));
  EXPECT_EQ(QXDecryptText(MethodDes, empty, 0, back.data(), 1, Key, 8), 0);
  EXPECT_EQ(back.bytes[0], '\0');
  EXPECT_TRUE(back.untouchedFrom(1));

  struct Refused {
    const char* name;
    std::string text;
    const char* key;
  };
  // The first text fails on its length, the second has a valid length but starts with NUL, and the
  // third is valid Base64 with no key to decrypt it.
  const Refused cases[] = {{"six characters", "abcdef", Key},
                           {"first byte NUL", std::string("\0bcdefgh", 8), Key},
                           {"null key", "YWJjZA==", nullptr}};
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.name);
    // Decoding works in place, so the call gets a copy and the table's text stays available to
    // compare with.
    std::string input = c.text;
    Buffer none(8);
    EXPECT_EQ(QXDecryptText(MethodDes, input.data(), Len(input), none.data(), 8, c.key, 8),
              ResultError);
    EXPECT_EQ(input, c.text);
    EXPECT_TRUE(none.untouchedFrom(0));
  }
  Buffer none(16);
  EXPECT_EQ(QXEncryptText(MethodDes, "abc", 3, none.data(), 16, nullptr, 0), ResultError);
  EXPECT_TRUE(none.untouchedFrom(0));
}

}  // namespace
