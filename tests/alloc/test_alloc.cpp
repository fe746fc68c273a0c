// Each exported call obtains exactly the scratch copies its documentation
// names, zero-filled, and releases them before it returns; nothing else
// allocates. Every block is recorded with its size, so a copy one byte too
// large, an extra allocation or a leak each fail.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "QXEncodeCli.h"
#include "heap_counter.h"

namespace {

using qxalloc::Block;
using qxalloc::HeapCounter;
using qxalloc::Source;

const char DesKey[] = "8 bytes!";
const char AesKey[] = "aes key";
const char LetterKey[] = "key";
const char CbcKey[] = "short key";
const std::uint32_t HsPair[2] = {0x01234567u, 0x89abcdefu};

std::int32_t Len(const std::string& s) { return static_cast<std::int32_t>(s.size()); }

// Runs one call while counting, then compares the blocks with the expected
// scratch sizes, in order.
template <typename Call>
void ExpectScratch(const std::string& what, Call call, std::int32_t result,
                   const std::vector<std::size_t>& sizes) {
  HeapCounter counter;
  const std::int32_t got = call();
  const std::vector<Block> blocks = counter.Stop();
  SCOPED_TRACE(what);
  EXPECT_EQ(got, result);
  EXPECT_EQ(counter.Overflow(), 0u);
  ASSERT_EQ(blocks.size(), sizes.size());
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    EXPECT_EQ(blocks[i].source, Source::Calloc) << "block " << i;
    EXPECT_EQ(blocks[i].bytes, sizes[i]) << "block " << i;
    EXPECT_TRUE(blocks[i].released) << "block " << i << " outlives the call";
  }
}

// A stored form made before counting starts.
std::string Stored(std::int32_t method, const std::string& plain, const char* key,
                   std::int32_t keyLength, bool text) {
  std::vector<char> out(4 * plain.size() + 64);
  const auto capacity = static_cast<std::int32_t>(out.size());
  const std::int32_t n =
      text ? QXEncryptText(method, plain.data(), Len(plain), out.data(), capacity, key, keyLength)
           : QXEncode(method, plain.data(), Len(plain), out.data(), capacity, key, keyLength);
  EXPECT_GT(n, 0);
  return std::string(out.data(), static_cast<std::size_t>(n > 0 ? n : 0));
}

struct Single {
  const char* what;
  std::int32_t method;
  std::string input;
  const char* key;
  std::int32_t keyLength;
  std::int32_t result;
  std::vector<std::size_t> sizes;
};

TEST(Allocation, EncodingAllocatesOnlyTheKeyedCbcWorkingCopy) {
  const std::string pw8 = "password";
  const std::string pw21 = "a password of 21 char";
  const std::vector<Single> cases = {
      {"des", MethodDes, pw8, DesKey, 8, 8, {}},
      {"digest", MethodDigest, pw8, nullptr, 0, 16, {}},
      {"aes", MethodAes, pw21, AesKey, 7, 21, {}},
      {"base64", MethodBase64, pw8, nullptr, 0, 12, {}},
      {"letter block", MethodLetterBlock, pw8, LetterKey, 3, 20, {}},
      {"keyed cbc, 8 bytes: max(n, 16) + 1", MethodKeyedCbc, pw8, CbcKey, 9, 24, {17}},
      {"keyed cbc, 21 bytes: n + 1", MethodKeyedCbc, pw21, CbcKey, 9, 28, {22}},
      {"keyed cbc, empty text: nothing", MethodKeyedCbc, std::string(1, '\0'), CbcKey, 9, 0, {}},
      {"unknown method", 7, pw8, nullptr, 0, 0, {}},
  };
  for (const Single& c : cases) {
    std::vector<char> out(64);
    ExpectScratch(
        c.what,
        [&] {
          return QXEncode(c.method, c.input.data(), Len(c.input), out.data(), 64, c.key,
                          c.keyLength);
        },
        c.result, c.sizes);
  }
  // A length of 0 with a non-empty text still enciphers 16 zero bytes.
  std::vector<char> out(64);
  ExpectScratch("keyed cbc, length 0 of a non-empty text",
                [&] { return QXEncode(MethodKeyedCbc, pw8.data(), 0, out.data(), 64, CbcKey, 9); },
                24, {17});
}

TEST(Allocation, PlainEncryptionAndDecryptionAllocateNothing) {
  const std::string pw = "password";
  const std::vector<Single> encrypt = {
      {"des", MethodDes, pw, DesKey, 8, 8, {}},
      {"aes", MethodAes, pw, AesKey, 7, 8, {}},
      {"base64", MethodBase64, pw, nullptr, 0, 12, {}},
      {"letter block", MethodLetterBlock, pw, LetterKey, 3, 20, {}},
      {"keyed cbc is not offered", MethodKeyedCbc, pw, CbcKey, 9, ResultError, {}},
  };
  for (const Single& c : encrypt) {
    std::vector<char> out(64);
    ExpectScratch(
        c.what,
        [&] {
          return QXEncrypt(c.method, c.input.data(), Len(c.input), out.data(), 64, c.key,
                           c.keyLength);
        },
        c.result, c.sizes);
  }

  const std::vector<Single> cases = {
      {"des", MethodDes, Stored(MethodDes, pw, DesKey, 8, false), DesKey, 8, 8, {}},
      {"aes", MethodAes, Stored(MethodAes, pw, AesKey, 7, false), AesKey, 7, 8, {}},
      {"base64", MethodBase64, Stored(MethodBase64, pw, nullptr, 0, false), nullptr, 0, 8, {}},
      {"letter block",
       MethodLetterBlock,
       Stored(MethodLetterBlock, pw, LetterKey, 3, false),
       LetterKey,
       3,
       8,
       {}},
      {"keyed cbc is not offered", MethodKeyedCbc, "x", CbcKey, 9, ResultError, {}},
  };
  for (const Single& c : cases) {
    std::vector<char> out(64);
    ExpectScratch(
        c.what,
        [&] {
          return QXDecrypt(c.method, c.input.data(), Len(c.input), out.data(), 64, c.key,
                           c.keyLength);
        },
        c.result, c.sizes);
  }
}

TEST(Allocation, TextPairCopiesTheBufferOnceWithItsNul) {
  const std::string pw9 = "password9";
  const std::string pw20 = "twenty byte password";
  const std::vector<Single> encrypt = {
      {"des, 9 bytes", MethodDes, pw9, DesKey, 8, 12, {10}},
      {"aes, 20 bytes", MethodAes, pw20, AesKey, 7, 28, {21}},
      {"aes, empty", MethodAes, "", AesKey, 7, 0, {1}},
      {"base64 needs no copy", MethodBase64, pw9, nullptr, 0, 12, {}},
      {"letter block needs no copy", MethodLetterBlock, pw9, LetterKey, 3, 20, {}},
  };
  for (const Single& c : encrypt) {
    std::vector<char> out(64);
    ExpectScratch(
        c.what,
        [&] {
          return QXEncryptText(c.method, c.input.data(), Len(c.input), out.data(), 64, c.key,
                               c.keyLength);
        },
        c.result, c.sizes);
  }

  const std::vector<Single> decrypt = {
      {"des, 12 characters",
       MethodDes,
       Stored(MethodDes, pw9, DesKey, 8, true),
       DesKey,
       8,
       9,
       {13}},
      {"aes, 28 characters",
       MethodAes,
       Stored(MethodAes, pw20, AesKey, 7, true),
       AesKey,
       7,
       20,
       {29}},
      // The copy is taken before the decoder refuses the length.
      {"aes, 6 characters", MethodAes, "AAAAAA", AesKey, 7, ResultError, {7}},
      {"aes, first byte NUL", MethodAes, std::string("\0AAA", 4), AesKey, 7, ResultError, {}},
      {"aes, empty", MethodAes, "", AesKey, 7, 0, {}},
      {"base64 decodes without a copy",
       MethodBase64,
       Stored(MethodBase64, pw9, nullptr, 0, true),
       nullptr,
       0,
       9,
       {}},
  };
  for (Single c : decrypt) {
    std::vector<char> out(64);
    ExpectScratch(
        c.what,
        [&] {
          return QXDecryptText(c.method, &c.input[0], Len(c.input), out.data(), 64, c.key,
                               c.keyLength);
        },
        c.result, c.sizes);
  }
}

TEST(Allocation, ReEncodingCopiesThePlaintextBesidesWhatItsMethodsTake) {
  const std::string pw = "password";  // d = 8
  const std::string pw20 = "twenty byte password";
  struct Row {
    const char* what;
    std::string input;
    std::int32_t from;
    const char* fromKey;
    std::int32_t fromKeyLength;
    std::int32_t to;
    const char* toKey;
    std::int32_t toKeyLength;
    std::int32_t result;
    std::vector<std::size_t> sizes;
  };
  const std::string cbcText = Stored(MethodKeyedCbc, pw, CbcKey, 9, false);  // 24 characters
  const std::vector<Row> rows = {
      {"base64 to base64: d + 1",
       Stored(MethodBase64, pw, nullptr, 0, false),
       MethodBase64,
       nullptr,
       0,
       MethodBase64,
       nullptr,
       0,
       12,
       {9}},
      {"aes to keyed cbc: d + 1, then max(d, 16) + 1",
       Stored(MethodAes, pw, AesKey, 7, false),
       MethodAes,
       AesKey,
       7,
       MethodKeyedCbc,
       CbcKey,
       9,
       24,
       {9, 17}},
      {"aes to keyed cbc, 20 bytes",
       Stored(MethodAes, pw20, AesKey, 7, false),
       MethodAes,
       AesKey,
       7,
       MethodKeyedCbc,
       CbcKey,
       9,
       28,
       {21, 21}},
      {"keyed cbc to des: n + 1, then d + 1",
       cbcText,
       MethodKeyedCbc,
       CbcKey,
       9,
       MethodDes,
       DesKey,
       8,
       8,
       {25, 9}},
      {"from the digest: refused before any copy",
       pw,
       MethodDigest,
       nullptr,
       0,
       MethodBase64,
       nullptr,
       0,
       ResultIrreversible,
       {}},
      {"unknown source method: refused before any copy",
       pw,
       0,
       nullptr,
       0,
       MethodBase64,
       nullptr,
       0,
       ResultError,
       {}},
  };
  for (const Row& r : rows) {
    std::vector<char> out(64);
    ExpectScratch(
        r.what,
        [&] {
          return QXReEncode(r.input.data(), Len(r.input), out.data(), 64, r.from, r.fromKey,
                            r.fromKeyLength, r.to, r.toKey, r.toKeyLength);
        },
        r.result, r.sizes);
  }
}

TEST(Allocation, HsConversionsCopyThePlaintextOnly) {
  const std::string pw9 = "password9";
  const std::string b64 = Stored(MethodBase64, pw9, nullptr, 0, false);
  const std::string cbc = Stored(MethodKeyedCbc, pw9, CbcKey, 9, false);  // 24 characters
  struct Row {
    const char* what;
    const std::string& input;
    std::int32_t method;
    const char* key;
    std::int32_t keyLength;
    std::int32_t capacity;
    const std::uint32_t* pair;
    bool ext;
    std::int32_t result;
    std::vector<std::size_t> sizes;
  };
  const std::vector<Row> rows = {
      {"base64: d + 1", b64, MethodBase64, nullptr, 0, 25, nullptr, false, 9, {10}},
      {"keyed cbc: n + 1, then d + 1",
       cbc,
       MethodKeyedCbc,
       CbcKey,
       9,
       32,
       nullptr,
       false,
       9,
       {25, 10}},
      {"caller's pair", b64, MethodBase64, nullptr, 0, 25, HsPair, true, 9, {10}},
      {"null pair", b64, MethodBase64, nullptr, 0, 25, nullptr, true, 9, {10}},
      {"capacity 24: refused first",
       b64,
       MethodBase64,
       nullptr,
       0,
       24,
       nullptr,
       false,
       ResultError,
       {}},
      {"digest: irreversible",
       b64,
       MethodDigest,
       nullptr,
       0,
       25,
       nullptr,
       true,
       ResultIrreversible,
       {}},
  };
  for (const Row& r : rows) {
    std::vector<char> out(64);
    ExpectScratch(
        r.what,
        [&] {
          return r.ext ? QX2HsReEncodeExt(r.input.data(), Len(r.input), out.data(), r.capacity,
                                          r.method, r.key, r.keyLength, r.pair)
                       : QX2HsReEncode(r.input.data(), Len(r.input), out.data(), r.capacity,
                                       r.method, r.key, r.keyLength);
        },
        r.result, r.sizes);
  }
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
  std::free(m);
  ::operator delete(n);
  const std::vector<Block> blocks = counter.Stop();
  std::free(c);
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[0].source, Source::Malloc);
  EXPECT_EQ(blocks[0].bytes, 5u);
  EXPECT_TRUE(blocks[0].released);
  EXPECT_EQ(blocks[1].source, Source::Calloc);
  EXPECT_EQ(blocks[1].bytes, 12u);
  EXPECT_FALSE(blocks[1].released);
  EXPECT_EQ(blocks[2].source, Source::New);
  EXPECT_EQ(blocks[2].bytes, sizeof(int));
  EXPECT_TRUE(blocks[2].released);
}

}  // namespace
