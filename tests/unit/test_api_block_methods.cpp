// Methods 1 and 3 through the exported operations: results, capacities, and
// the text pair with its in-place decoding. Both write exactly as many bytes
// as they read, so one suite serves both.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "QXEncodeCli.h"
#include "api_test_support.h"
#include "cipher/aes_method.h"
#include "cipher/des_method.h"

namespace {

using qxtest::Buffer;
using qxtest::Len;

using RawRoutine = void (*)(const std::uint8_t*, std::int32_t, std::uint8_t*, const std::uint8_t*,
                            std::int32_t);

// The method's own buffer routine, to tell what the exports must produce.
template <RawRoutine Encrypt>
std::string RawCipher(const std::string& plain, const char* key, std::int32_t keyLength) {
  // The routine writes as many bytes as it reads, so the output is sized up front to the input's
  // length.
  std::string out(plain.size(), '\0');
  Encrypt(reinterpret_cast<const std::uint8_t*>(plain.data()), Len(plain),
          reinterpret_cast<std::uint8_t*>(&out[0]), reinterpret_cast<const std::uint8_t*>(key),
          keyLength);
  return out;
}

// Holds what differs between the methods; lengths and capacities are fixed numbers in the tests,
// which is why a method that pads or expands its output would not fit this suite.
struct BlockMethodCase {
  const char* name;
  std::int32_t method;
  const char* key;
  // Counts the key's characters without the literal's NUL: 8 for "des key!" and 16 for "method
  // three key".
  std::int32_t keyLength;
  // An instance of RawCipher. The routine is a template argument, so each instance is a plain
  // function with this one signature.
  std::string (*raw)(const std::string&, const char*, std::int32_t);
  // Names the case in messages (instead of dumping its bytes, padding too).
  friend void PrintTo(const BlockMethodCase& c, std::ostream* os) { *os << c.name; }
};

class ApiBlockMethod : public ::testing::TestWithParam<BlockMethodCase> {
 protected:
  std::int32_t M() const { return GetParam().method; }
  const char* Key() const { return GetParam().key; }
  std::int32_t KeyLength() const { return GetParam().keyLength; }
};

// Each test below runs once per row. A further method needs its own row, with a key length that
// matches its key.
INSTANTIATE_TEST_SUITE_P(Methods, ApiBlockMethod,
                         ::testing::Values(BlockMethodCase{"Des", MethodDes, "des key!", 8,
                                                           RawCipher<qx::DesEncryptBuffer>},
                                           BlockMethodCase{"Aes", MethodAes, "method three key", 16,
                                                           RawCipher<qx::AesEncryptBuffer>}),
                         [](const ::testing::TestParamInfo<BlockMethodCase>& param) {
                           // The name becomes part of the test's name, so it must be unique among
                           // the rows and hold only letters and digits.
                           return param.param.name;
                         });

TEST_P(ApiBlockMethod, RawOperationsWriteExactlyTheInputLength) {
  // 21 is a multiple of neither 8 nor 16, so both ciphers meet an incomplete last block. The
  // explicit length keeps the zero byte at index 16 and the four bytes after it.
  const std::string plain("twenty-one bytes\0 abc", 21);
  const std::string cipher = GetParam().raw(plain, Key(), KeyLength());
  // If the routine left the data unchanged, an export that merely copied its input would pass the
  // comparisons below.
  ASSERT_NE(cipher, plain);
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
    EXPECT_EQ(c.op(M(), c.in->data(), 21, exact.data(), 21, Key(), KeyLength()), 21);
    EXPECT_EQ(exact.head(21), *c.out);

    // With 30 bytes offered, the result must still be the 21 written and not the capacity, and the
    // nine spare bytes must stay as they were.
    Buffer roomy(30);
    EXPECT_EQ(c.op(M(), c.in->data(), 21, roomy.data(), 30, Key(), KeyLength()), 21);
    EXPECT_EQ(roomy.head(21), *c.out);
    EXPECT_TRUE(roomy.untouchedFrom(21));

    // One buffer serves both refusals: first the capacity is one byte short, then it is sufficient
    // but the key is null. The single check afterwards covers both calls.
    Buffer refused(21);
    EXPECT_EQ(c.op(M(), c.in->data(), 21, refused.data(), 20, Key(), KeyLength()), ResultError);
    EXPECT_EQ(c.op(M(), c.in->data(), 21, refused.data(), 21, nullptr, 0), ResultError);
    EXPECT_TRUE(refused.untouchedFrom(0));

    Buffer empty(4);
    EXPECT_EQ(c.op(M(), c.in->data(), 0, empty.data(), 0, Key(), KeyLength()), 0);
    EXPECT_EQ(c.op(M(), c.in->data(), 0, empty.data(), 4, Key(), KeyLength()), 0);
    EXPECT_TRUE(empty.untouchedFrom(0));
  }
}

TEST_P(ApiBlockMethod, TextPairOfNineBytesAndInPlaceDecoding) {
  const std::string plain = "nine byte";
  Buffer text(16);
  // Nine bytes are three groups of three, giving 12 Base64 characters without padding. The NUL
  // takes the 13th byte but is not counted in the result.
  ASSERT_EQ(QXEncryptText(M(), plain.data(), 9, text.data(), 13, Key(), KeyLength()), 12);
  EXPECT_EQ(text.bytes[12], '\0');
  EXPECT_TRUE(text.untouchedFrom(13));

  // The capacity test passes at 12, but the text and its NUL need 13.
  Buffer tight(12);
  EXPECT_EQ(QXEncryptText(M(), plain.data(), 9, tight.data(), 12, Key(), KeyLength()), ResultError);
  // Eleven is too small even for the characters alone; the caller sees the same error as at 12.
  EXPECT_EQ(QXEncryptText(M(), plain.data(), 9, tight.data(), 11, Key(), KeyLength()), ResultError);
  EXPECT_TRUE(tight.untouchedFrom(0));

  const std::string stored = text.head(12) + "#";
  std::string input = stored;
  Buffer small(9);
  // Eight is one byte short of the plaintext. The refusal has to come before the in-place
  // decoding, or the input would be spoiled and the retry below could not succeed.
  EXPECT_EQ(QXDecryptText(M(), input.data(), 12, small.data(), 8, Key(), KeyLength()), ResultError);
  EXPECT_EQ(input, stored);
  EXPECT_TRUE(small.untouchedFrom(0));

  // The buffer is larger than the capacity of 9 passed below, so a NUL written after the plaintext
  // would show up.
  Buffer out(12);
  ASSERT_EQ(QXDecryptText(M(), input.data(), 12, out.data(), 9, Key(), KeyLength()), 9);
  EXPECT_EQ(out.head(9), plain);
  EXPECT_TRUE(out.untouchedFrom(9));
  EXPECT_EQ(input.substr(0, 9), GetParam().raw(plain, Key(), KeyLength()))
      << "the decoded ciphertext stays in the input";
  EXPECT_EQ(input[9], '\0');
  // Positions 0 to 8 hold ciphertext and position 9 the NUL, so the last two Base64 characters and
  // the "#" remain from the stored text.
  EXPECT_EQ(input.substr(10), stored.substr(10));
}

TEST_P(ApiBlockMethod, TextPairEdges) {
  Buffer out(4);
  // Even an empty text needs one byte for its NUL. This is where the text pair differs from the
  // raw operations, which accept capacity 0 for empty input.
  EXPECT_EQ(QXEncryptText(M(), "", 0, out.data(), 0, Key(), KeyLength()), ResultError);
  EXPECT_TRUE(out.untouchedFrom(0));
  EXPECT_EQ(QXEncryptText(M(), "", 0, out.data(), 1, Key(), KeyLength()), 0);
  EXPECT_EQ(out.bytes[0], '\0');
  EXPECT_TRUE(out.untouchedFrom(1));

  char empty[] = "";
  Buffer back(4);
  EXPECT_EQ(QXDecryptText(M(), empty, 0, back.data(), 0, Key(), KeyLength()), ResultError);
  EXPECT_TRUE(back.untouchedFrom(0));
  EXPECT_EQ(QXDecryptText(M(), empty, 0, back.data(), 1, Key(), KeyLength()), 0);
  EXPECT_EQ(back.bytes[0], '\0');
  EXPECT_TRUE(back.untouchedFrom(1));

  struct Refused {
    const char* name;
    std::string text;
    const char* key;
  };
  // Each row has one defect. "YWJjZA==" is well-formed Base64 for "abcd", so only the null key can
  // cause its refusal, although a positive key length is still passed.
  const Refused cases[] = {{"six characters", "abcdef", Key()},
                           {"first byte NUL", std::string("\0bcdefgh", 8), Key()},
                           {"null key", "YWJjZA==", nullptr}};
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.name);
    // The call needs writable input, and the untouched original in the table serves for the
    // comparison afterwards.
    std::string input = c.text;
    Buffer none(8);
    EXPECT_EQ(QXDecryptText(M(), input.data(), Len(input), none.data(), 8, c.key, KeyLength()),
              ResultError);
    EXPECT_EQ(input, c.text);
    EXPECT_TRUE(none.untouchedFrom(0));
  }
  Buffer none(16);
  EXPECT_EQ(QXEncryptText(M(), "abc", 3, none.data(), 16, nullptr, 0), ResultError);
  EXPECT_TRUE(none.untouchedFrom(0));
}

}  // namespace
