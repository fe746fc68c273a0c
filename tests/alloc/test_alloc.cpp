// Each exported call obtains exactly the scratch copies its documentation
// names, zero-filled, and releases them before it returns; nothing else
// allocates. Every block is recorded with its size, so a copy one byte too
// large, an extra allocation or a leak each fail.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "QXEncodeCli.h"
#include "heap_counter.h"
#include "support/buffer.h"
#include "support/method_keys.h"

namespace {

using qxalloc::Block;
using qxalloc::HeapCounter;
using qxalloc::Source;
using qxtest::KeyOf;
using qxtest::Len;

const std::uint32_t HsPair[2] = {0x01234567u, 0x89abcdefu};
constexpr std::int32_t OutputBytes = 64;

// A stored form made before counting starts.
std::string Stored(std::int32_t method, const std::string& plain, bool text = false) {
  const qxtest::MethodKey k = KeyOf(method);
  std::vector<char> out(4 * plain.size() + 64);
  const auto capacity = static_cast<std::int32_t>(out.size());
  const std::int32_t n =
      text ? QXEncryptText(method, plain.data(), Len(plain), out.data(), capacity, k.text, k.length)
           : QXEncode(method, plain.data(), Len(plain), out.data(), capacity, k.text, k.length);
  EXPECT_GT(n, 0);
  return std::string(out.data(), static_cast<std::size_t>(n > 0 ? n : 0));
}

// One call of any export on a copy of its input (made before counting, since
// QXDecryptText decodes in place) into a 64-byte output, the result it gives
// and the scratch blocks it must obtain, in order.
struct Row {
  std::string what;
  std::string input;
  std::function<std::int32_t(std::string& input, char* output)> call;
  std::int32_t result;
  std::vector<std::size_t> sizes;
};

// A single-method export with its method's key (QXDecryptText's input is not
// const, the others' is).
template <typename Export>
Row Call(Export fn, std::int32_t method, const std::string& input, std::string what,
         std::int32_t result, std::vector<std::size_t> sizes) {
  const qxtest::MethodKey k = KeyOf(method);
  return {std::move(what), input,
          [=](std::string& in, char* out) {
            return fn(method, &in[0], Len(in), out, OutputBytes, k.text, k.length);
          },
          result, std::move(sizes)};
}

Row ReEncode(std::int32_t from, std::int32_t to, const std::string& input, std::string what,
             std::int32_t result, std::vector<std::size_t> sizes) {
  const qxtest::MethodKey f = KeyOf(from), t = KeyOf(to);
  return {std::move(what), input,
          [=](std::string& in, char* out) {
            return QXReEncode(in.data(), Len(in), out, OutputBytes, from, f.text, f.length, to,
                              t.text, t.length);
          },
          result, std::move(sizes)};
}

// QX2HsReEncodeExt with a pair (or null), or QX2HsReEncode without `ext`.
Row Hs(std::int32_t method, const std::string& input, std::int32_t capacity, bool ext,
       const std::uint32_t* pair, std::string what, std::int32_t result,
       std::vector<std::size_t> sizes) {
  const qxtest::MethodKey k = KeyOf(method);
  return {std::move(what), input,
          [=](std::string& in, char* out) {
            return ext ? QX2HsReEncodeExt(in.data(), Len(in), out, capacity, method, k.text,
                                          k.length, pair)
                       : QX2HsReEncode(in.data(), Len(in), out, capacity, method, k.text, k.length);
          },
          result, std::move(sizes)};
}

// Runs each call while counting, then compares the blocks with the expected
// scratch sizes, in order.
void ExpectScratch(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    std::vector<char> out(OutputBytes);
    std::string input = row.input;
    HeapCounter counter;
    const std::int32_t got = row.call(input, out.data());
    const std::vector<Block> blocks = counter.Stop();
    SCOPED_TRACE(row.what);
    EXPECT_EQ(got, row.result);
    EXPECT_EQ(counter.Overflow(), 0u);
    ASSERT_EQ(blocks.size(), row.sizes.size());
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      EXPECT_EQ(blocks[i].source, Source::Calloc) << "block " << i;
      EXPECT_EQ(blocks[i].bytes, row.sizes[i]) << "block " << i;
      EXPECT_TRUE(blocks[i].released) << "block " << i << " outlives the call";
    }
  }
}

TEST(Allocation, EncodingAllocatesOnlyTheKeyedCbcWorkingCopy) {
  const std::string pw8 = "password";
  const std::string pw21 = "a password of 21 char";
  const qxtest::MethodKey cbc = KeyOf(MethodKeyedCbc);
  ExpectScratch({
      Call(QXEncode, MethodDes, pw8, "des", 8, {}),
      Call(QXEncode, MethodDigest, pw8, "digest", 16, {}),
      Call(QXEncode, MethodAes, pw21, "aes", 21, {}),
      Call(QXEncode, MethodBase64, pw8, "base64", 12, {}),
      Call(QXEncode, MethodLetterBlock, pw8, "letter block", 20, {}),
      Call(QXEncode, MethodKeyedCbc, pw8, "keyed cbc, 8 bytes: max(n, 16) + 1", 24, {17}),
      Call(QXEncode, MethodKeyedCbc, pw21, "keyed cbc, 21 bytes: n + 1", 28, {22}),
      Call(QXEncode, MethodKeyedCbc, std::string(1, '\0'), "keyed cbc, empty text: nothing", 0, {}),
      Call(QXEncode, 7, pw8, "unknown method", 0, {}),
      // A length of 0 with a non-empty text still enciphers 16 zero bytes.
      {"keyed cbc, length 0 of a non-empty text",
       pw8,
       [&](std::string& in, char* out) {
         return QXEncode(MethodKeyedCbc, in.data(), 0, out, OutputBytes, cbc.text, cbc.length);
       },
       24,
       {17}},
  });
}

TEST(Allocation, PlainEncryptionAndDecryptionAllocateNothing) {
  const std::string pw = "password";
  ExpectScratch({
      Call(QXEncrypt, MethodDes, pw, "des", 8, {}),
      Call(QXEncrypt, MethodAes, pw, "aes", 8, {}),
      Call(QXEncrypt, MethodBase64, pw, "base64", 12, {}),
      Call(QXEncrypt, MethodLetterBlock, pw, "letter block", 20, {}),
      Call(QXEncrypt, MethodKeyedCbc, pw, "keyed cbc is not offered", ResultError, {}),
      Call(QXDecrypt, MethodDes, Stored(MethodDes, pw), "des", 8, {}),
      Call(QXDecrypt, MethodAes, Stored(MethodAes, pw), "aes", 8, {}),
      Call(QXDecrypt, MethodBase64, Stored(MethodBase64, pw), "base64", 8, {}),
      Call(QXDecrypt, MethodLetterBlock, Stored(MethodLetterBlock, pw), "letter block", 8, {}),
      Call(QXDecrypt, MethodKeyedCbc, "x", "keyed cbc is not offered", ResultError, {}),
  });
}

TEST(Allocation, TextPairCopiesTheBufferOnceWithItsNul) {
  const std::string pw9 = "password9";
  const std::string pw20 = "twenty byte password";
  ExpectScratch({
      Call(QXEncryptText, MethodDes, pw9, "des, 9 bytes", 12, {10}),
      Call(QXEncryptText, MethodAes, pw20, "aes, 20 bytes", 28, {21}),
      Call(QXEncryptText, MethodAes, "", "aes, empty", 0, {1}),
      Call(QXEncryptText, MethodBase64, pw9, "base64 needs no copy", 12, {}),
      Call(QXEncryptText, MethodLetterBlock, pw9, "letter block needs no copy", 20, {}),
      Call(QXDecryptText, MethodDes, Stored(MethodDes, pw9, true), "des, 12 characters", 9, {13}),
      Call(QXDecryptText, MethodAes, Stored(MethodAes, pw20, true), "aes, 28 characters", 20, {29}),
      // The copy is taken before the decoder refuses the length.
      Call(QXDecryptText, MethodAes, "AAAAAA", "aes, 6 characters", ResultError, {7}),
      Call(QXDecryptText, MethodAes, std::string("\0AAA", 4), "aes, first byte NUL", ResultError,
           {}),
      Call(QXDecryptText, MethodAes, "", "aes, empty", 0, {}),
      Call(QXDecryptText, MethodBase64, Stored(MethodBase64, pw9, true),
           "base64 decodes without a copy", 9, {}),
  });
}

TEST(Allocation, ReEncodingCopiesThePlaintextBesidesWhatItsMethodsTake) {
  const std::string pw = "password";  // d = 8
  const std::string pw20 = "twenty byte password";
  ExpectScratch({
      ReEncode(MethodBase64, MethodBase64, Stored(MethodBase64, pw), "base64 to base64: d + 1", 12,
               {9}),
      ReEncode(MethodAes, MethodKeyedCbc, Stored(MethodAes, pw),
               "aes to keyed cbc: d + 1, then max(d, 16) + 1", 24, {9, 17}),
      ReEncode(MethodAes, MethodKeyedCbc, Stored(MethodAes, pw20), "aes to keyed cbc, 20 bytes", 28,
               {21, 21}),
      ReEncode(MethodKeyedCbc, MethodDes, Stored(MethodKeyedCbc, pw),  // 24 characters
               "keyed cbc to des: n + 1, then d + 1", 8, {25, 9}),
      ReEncode(MethodDigest, MethodBase64, pw, "from the digest: refused before any copy",
               ResultIrreversible, {}),
      ReEncode(0, MethodBase64, pw, "unknown source method: refused before any copy", ResultError,
               {}),
  });
}

TEST(Allocation, HsConversionsCopyThePlaintextOnly) {
  const std::string pw9 = "password9";
  const std::string b64 = Stored(MethodBase64, pw9);
  const std::string cbc = Stored(MethodKeyedCbc, pw9);  // 24 characters
  ExpectScratch({
      Hs(MethodBase64, b64, 25, false, nullptr, "base64: d + 1", 9, {10}),
      Hs(MethodKeyedCbc, cbc, 32, false, nullptr, "keyed cbc: n + 1, then d + 1", 9, {25, 10}),
      Hs(MethodBase64, b64, 25, true, HsPair, "caller's pair", 9, {10}),
      Hs(MethodBase64, b64, 25, true, nullptr, "null pair", 9, {10}),
      Hs(MethodBase64, b64, 24, false, nullptr, "capacity 24: refused first", ResultError, {}),
      Hs(MethodDigest, b64, 25, true, nullptr, "digest: irreversible", ResultIrreversible, {}),
  });
}

// The counter itself: without this, a broken hook would pass every test above.
TEST(Allocation, CounterSeesEachKindOfBlock) {
  // Kept in volatile pointers, so the compiler cannot drop the pairs.
  void* volatile m = nullptr;
  void* volatile c = nullptr;
  void* volatile n = nullptr;
  HeapCounter counter;
  m = std::malloc(5);
  c = std::calloc(3, 4);
  n = ::operator new(sizeof(int));
  // The first and third blocks are freed while counting and the second is not, so both values of
  // released are tested.
  std::free(m);
  ::operator delete(n);
  const std::vector<Block> blocks = counter.Stop();
  // Freed after Stop, so its entry reads as unreleased, yet before the ASSERT, which could leave
  // the test early and leak it.
  std::free(c);
  // Exactly three: operator new must not show up a second time as a malloc.
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[0].source, Source::Malloc);
  EXPECT_EQ(blocks[0].bytes, 5u);
  EXPECT_TRUE(blocks[0].released);
  EXPECT_EQ(blocks[1].source, Source::Calloc);
  // The product 3 * 4, as calloc's two arguments are recorded as one size.
  EXPECT_EQ(blocks[1].bytes, 12u);
  EXPECT_FALSE(blocks[1].released);
  EXPECT_EQ(blocks[2].source, Source::New);
  EXPECT_EQ(blocks[2].bytes, sizeof(int));
  EXPECT_TRUE(blocks[2].released);
}

}  // namespace
