// The exported single-method operations: method checks, argument checks in
// order, the capacity rule, and Base64 end to end.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

#include "QXEncodeCli.h"
#include "api_test_support.h"

namespace {

using qxtest::Buffer;
using qxtest::Len;

using qxtest::Export;
// The tables below pass literals and constant strings, while QXDecryptText can write into its
// input. This wrapper has the same signature as the other exports, so it can stand beside them.
constexpr Export DecryptTextConst = qxtest::DecryptTextOnCopy;

struct NamedExport {
  const char* name;
  Export call;
};
// These four answer an unknown method with ResultError. QXEncode is tested separately because it
// returns 0 there.
const NamedExport Restricted[] = {{"QXEncrypt", QXEncrypt},
                                  {"QXDecrypt", QXDecrypt},
                                  {"QXEncryptText", QXEncryptText},
                                  {"QXDecryptText", DecryptTextConst}};

TEST(ApiMethods, UnknownMethodsGiveZeroFromEncodeAndErrorElsewhere) {
  // Values below, above and far outside the known methods, including the smallest 32-bit number.
  for (int32_t method : {0, 7, -1, std::numeric_limits<int32_t>::min()}) {
    Buffer out(16);
    EXPECT_EQ(QXEncode(method, "abc", 3, out.data(), out.capacity(), "k", 1), 0);
    // Bad pointers and lengths still give 0, so the method is tested first. Since 0 is also the
    // valid result for some empty inputs, the number alone does not tell a caller that the method
    // was unknown.
    EXPECT_EQ(QXEncode(method, nullptr, -5, nullptr, -1, nullptr, 0), 0) << "nothing is checked";
    EXPECT_TRUE(out.untouchedFrom(0));
    for (const NamedExport& e : Restricted) {
      EXPECT_EQ(e.call(method, "abc", 3, out.data(), out.capacity(), "k", 1), ResultError)
          << e.name << " method " << method;
    }
    EXPECT_TRUE(out.untouchedFrom(0));
  }
}

TEST(ApiMethods, DigestAndKeyedCbcAreNotOfferedByTheRestrictedExports) {
  for (int32_t method : {MethodDigest, MethodKeyedCbc}) {
    for (const NamedExport& e : Restricted) {
      // The arguments are otherwise usable and 64 bytes are offered, so the refusal can only come
      // from the method.
      Buffer out(64);
      EXPECT_EQ(e.call(method, "password", 8, out.data(), out.capacity(), "key", 3), ResultError)
          << e.name << " method " << method;
      EXPECT_TRUE(out.untouchedFrom(0));
    }
  }
}

// Input, output, then key (where needed), then the length: the first failing
// check decides, and nothing is written.
TEST(ApiChecks, NullPointersAndNegativeLengthsAreRefused) {
  Buffer out(32);
  for (const NamedExport& e : Restricted) {
    // The calls in this loop each have one bad argument; the null key does not count as one,
    // because Base64 ignores it.
    EXPECT_EQ(e.call(MethodBase64, nullptr, 3, out.data(), out.capacity(), nullptr, 0), ResultError)
        << e.name;
    EXPECT_EQ(e.call(MethodBase64, "abcd", 4, nullptr, 32, nullptr, 0), ResultError) << e.name;
    EXPECT_EQ(e.call(MethodBase64, "abcd", -1, out.data(), out.capacity(), nullptr, 0), ResultError)
        << e.name;
    // The smallest 32-bit value has no positive counterpart, so a check that negated the length
    // would go wrong on it.
    EXPECT_EQ(e.call(MethodBase64, "abcd", std::numeric_limits<int32_t>::min(), out.data(),
                     out.capacity(), nullptr, 0),
              ResultError)
        << e.name;
  }
  EXPECT_EQ(QXEncode(MethodBase64, nullptr, 3, out.data(), out.capacity(), nullptr, 0),
            ResultError);
  EXPECT_EQ(QXEncode(MethodBase64, "abc", 3, nullptr, 32, nullptr, 0), ResultError);
  EXPECT_EQ(QXEncode(MethodBase64, "abc", -3, out.data(), out.capacity(), nullptr, 0), ResultError);
  // This has to stay before the successful call below, which writes to the same buffer.
  EXPECT_TRUE(out.untouchedFrom(0));
  // Base64 needs no key.
  EXPECT_EQ(QXEncode(MethodBase64, "abc", 3, out.data(), out.capacity(), nullptr, 0), 4);
}

TEST(ApiBase64, Rfc4648VectorsThroughTheExports) {
  const char* plain[] = {"", "f", "fo", "foo", "foob", "fooba", "foobar"};
  const char* text[] = {"", "Zg==", "Zm8=", "Zm9v", "Zm9vYg==", "Zm9vYmE=", "Zm9vYmFy"};
  for (int i = 0; i < 7; ++i) {
    const std::string p = plain[i], t = text[i];
    // Leaves room for the text, its NUL and three spare bytes that reveal writing too far.
    Buffer enc(t.size() + 4);
    EXPECT_EQ(QXEncode(MethodBase64, p.data(), Len(p), enc.data(), enc.capacity(), nullptr, 0),
              Len(t));
    EXPECT_EQ(enc.head(t.size() + 1), t + '\0');
    EXPECT_TRUE(enc.untouchedFrom(t.size() + 1));
    Buffer txt(t.size() + 4);
    EXPECT_EQ(QXEncryptText(MethodBase64, p.data(), Len(p), txt.data(), txt.capacity(), nullptr, 0),
              Len(t));
    // For Base64 the text export must match QXEncode byte for byte, terminator and untouched rest
    // included.
    EXPECT_EQ(txt.bytes, enc.bytes);
    // QXDecrypt refuses a length of 0, so the empty vector cannot make the return trip.
    if (t.empty()) continue;
    Buffer dec(p.size() + 4);
    EXPECT_EQ(QXDecrypt(MethodBase64, t.data(), Len(t), dec.data(), dec.capacity(), nullptr, 0),
              Len(p));
    // Decoded data also gets a NUL that the result leaves out: "Zg==" returns 1 but writes two
    // bytes.
    EXPECT_EQ(dec.head(p.size() + 1), p + '\0');
    EXPECT_TRUE(dec.untouchedFrom(p.size() + 1));
  }
}

// One call with the exact bytes it should leave behind. For a refusal the written text is empty,
// which makes the final check cover the whole buffer.
struct CapacityCase {
  const char* what;
  Export call;
  std::string input;
  int32_t capacity;
  int32_t result;
  std::string written;  // the bytes written on success, NUL included
};

// The capacity tests a caller can work out leave out the NUL and the padded
// last group; the exact count is what decides.
TEST(ApiCapacity, ExactByteCountDecides) {
  const std::string six = "foobar";  // encodes to 8 characters
  // The space needed is the output plus a NUL: six bytes encode to 8 characters and need 9, and
  // "Zm9vYmE=" decodes to 5 bytes and needs 6. In the row that starts with NUL, that byte counts
  // as the value 0, so the group 0, 38, 61, 47 yields 02 6F 6F, which is "\x02oo".
  const CapacityCase cases[] = {
      {"encode 6 bytes, capacity 8", QXEncode, six, 8, ResultError, ""},
      {"encode 6 bytes, capacity 9", QXEncode, six, 9, 8, std::string("Zm9vYmFy\0", 9)},
      {"encode 3 bytes, capacity 4", QXEncode, "foo", 4, ResultError, ""},
      {"encode 3 bytes, capacity 5", QXEncode, "foo", 5, 4, std::string("Zm9v\0", 5)},
      {"encrypt 3 bytes, capacity 4", QXEncrypt, "foo", 4, ResultError, ""},
      {"text 3 bytes, capacity 4", QXEncryptText, "foo", 4, ResultError, ""},
      {"decode unpadded 8, capacity 6", QXDecrypt, "Zm9vYmFy", 6, ResultError, ""},
      {"decode unpadded 8, capacity 7", QXDecrypt, "Zm9vYmFy", 7, 6, std::string("foobar\0", 7)},
      {"decode one pad, capacity 6", QXDecrypt, "Zm9vYmE=", 6, 5, std::string("fooba\0", 6)},
      {"decode length 7", QXDecrypt, "Zm9vYmF", 16, ResultError, ""},
      {"decode length 0", QXDecrypt, "", 16, ResultError, ""},
      {"text decode length 0, capacity 1", DecryptTextConst, "", 1, 0, std::string(1, '\0')},
      {"text decode length 0, capacity 0", DecryptTextConst, "", 0, ResultError, ""},
      {"text decode unpadded 8, capacity 6", DecryptTextConst, "Zm9vYmFy", 6, ResultError, ""},
      {"text decode NUL first", DecryptTextConst, std::string("\0m9v", 4), 8, 3,
       std::string("\x02oo\0", 4)},
      {"encode 0 bytes, capacity 0", QXEncode, "", 0, ResultError, ""},
      {"encode 0 bytes, capacity 1", QXEncode, "", 1, 0, std::string(1, '\0')},
  };
  for (const CapacityCase& c : cases) {
    // Eight bytes beyond the stated capacity catch an overrun, and they give the capacity 0 rows a
    // real buffer to check.
    Buffer out(static_cast<std::size_t>(c.capacity) + 8);
    const int32_t r =
        c.call(MethodBase64, c.input.data(), Len(c.input), out.data(), c.capacity, nullptr, 0);
    EXPECT_EQ(r, c.result) << c.what;
    EXPECT_EQ(out.head(c.written.size()), c.written) << c.what;
    EXPECT_TRUE(out.untouchedFrom(c.written.size())) << c.what;
  }
}

// Lengths near the top of the 32-bit range must not overflow the capacity
// arithmetic into a passing test. No large buffer is needed: these calls are
// refused before anything is read past the first bytes.
TEST(ApiCapacity, HugeLengthsAreRefusedWithoutOverflow) {
  Buffer out(64);
  // Seven letters and the NUL fill the array, far less than the lengths claimed below, so the
  // refusal must not depend on reading the input.
  const char in[8] = "abcdefg";
  const int32_t max = std::numeric_limits<int32_t>::max();
  // 1610612735 and 1610612736 both round up to 536870912 groups, and four characters each make
  // 2147483648, one more than a signed 32-bit number holds. Wrapped around, that would be negative
  // and seem to fit. At the top two lengths, even adding 2 to round up would overflow.
  for (int32_t n : {max, max - 1, max - 2, 1610612736, 1610612735}) {
    // The two huge capacities are claims only, as the buffer has 64 bytes; a call that was wrongly
    // accepted would write far past it.
    for (int32_t capacity : {max, max - 1, 64}) {
      EXPECT_EQ(QXEncode(MethodBase64, in, n, out.data(), capacity, nullptr, 0), ResultError)
          << n << " " << capacity;
      EXPECT_EQ(QXEncryptText(MethodBase64, in, n, out.data(), capacity, nullptr, 0), ResultError)
          << n << " " << capacity;
    }
  }
  EXPECT_TRUE(out.untouchedFrom(0));
}

}  // namespace
