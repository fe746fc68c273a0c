// Method 3 routines: round trips, the key buffer and its size rule, whole
// blocks in codebook order and the keystream tail.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "cipher/aes_method.h"
#include "cipher/rijndael.h"
#include "settings/settings.h"
#include "support/random_bytes.h"

namespace {

using qxtest::Bytes;
using qxtest::RandomBytes;

Bytes Encrypt(const Bytes& in, const std::uint8_t* key, std::int32_t keyLength) {
  Bytes out(in.size());
  qx::AesEncryptBuffer(in.data(), static_cast<std::int32_t>(in.size()), out.data(), key, keyLength);
  return out;
}

// The key buffer as the routines build it: DefaultAesKey overlaid.
std::array<std::uint8_t, 32> KeyBuffer(const std::uint8_t* key, std::size_t supplied) {
  std::array<std::uint8_t, 32> buffer;
  std::copy(qx::DefaultAesKey, qx::DefaultAesKey + 32, buffer.begin());
  std::copy(key, key + std::min<std::size_t>(supplied, 32), buffer.begin());
  return buffer;
}

// Whole blocks under keyBits of the key buffer, the tail XORed with the
// encipherment of its first 16 bytes: the method composed from the engine.
Bytes Composed(const Bytes& in, const std::array<std::uint8_t, 32>& buffer, std::uint32_t keyBits) {
  qx::CRijndael cipher;
  cipher.MakeKey(buffer.data(), keyBits);
  Bytes out(in.size());
  const std::size_t whole = in.size() / 16 * 16;
  for (std::size_t at = 0; at < whole; at += 16) cipher.EncryptBlock(&in[at], &out[at]);
  std::uint8_t stream[16];
  cipher.EncryptBlock(buffer.data(), stream);
  for (std::size_t i = whole; i < in.size(); ++i) {
    out[i] = static_cast<std::uint8_t>(in[i] ^ stream[i - whole]);
  }
  return out;
}

TEST(AesMethod, RoundTripsEveryLengthInPlaceAndNot) {
  std::mt19937 rng(31);
  const Bytes textKey = {'s', 'e', 'c', 'r', 'e', 't'};
  Bytes zeroAt5 = RandomBytes(rng, 32);
  for (auto& b : zeroAt5) b |= 1;
  zeroAt5[5] = 0;
  Bytes zeroAt18 = zeroAt5;
  zeroAt18[5] = 7;
  zeroAt18[18] = 0;
  struct Key {
    const Bytes* bytes;
    std::int32_t length;
  };
  for (const Key key : {Key{&textKey, 6}, Key{&zeroAt5, 32}, Key{&zeroAt18, 32}}) {
    for (std::size_t n = 0; n <= 70; ++n) {
      SCOPED_TRACE(testing::Message() << "n " << n << " keyLength " << key.length);
      const Bytes plain = RandomBytes(rng, n);
      const std::int32_t len = static_cast<std::int32_t>(n);
      Bytes cipher(n + 4, 0xa5);
      qx::AesEncryptBuffer(plain.data(), len, cipher.data(), key.bytes->data(), key.length);
      EXPECT_TRUE(std::all_of(cipher.begin() + len, cipher.end(), [](auto b) { return b == 0xa5; }))
          << "nothing written past the length";
      if (n >= 4) {
        EXPECT_FALSE(std::equal(plain.begin(), plain.end(), cipher.begin()));
      }

      Bytes back(n);
      qx::AesDecryptBuffer(cipher.data(), len, back.data(), key.bytes->data(), key.length);
      EXPECT_EQ(back, plain);

      Bytes inPlace = plain;
      qx::AesEncryptBuffer(inPlace.data(), len, inPlace.data(), key.bytes->data(), key.length);
      EXPECT_TRUE(std::equal(inPlace.begin(), inPlace.end(), cipher.begin()));
      qx::AesDecryptBuffer(inPlace.data(), len, inPlace.data(), key.bytes->data(), key.length);
      EXPECT_EQ(inPlace, plain);
    }
  }
}

// The size follows the first zero byte of the key buffer; between the three
// sizes it is rounded up. The bytes used include that zero byte and what
// follows it up to the size's end.
TEST(AesMethod, FirstZeroByteOfTheKeyBufferSetsTheKeySize) {
  std::mt19937 rng(5);
  const Bytes plain = RandomBytes(rng, 45);
  struct Case {
    int zeroAt;  // -1: no zero byte
    std::int32_t keyLength;
    std::uint32_t keyBits;
  };
  const Case cases[] = {
      {0, 32, 128},  {5, 32, 128},  {12, 32, 128}, {13, 32, 128}, {16, 32, 128},
      {17, 32, 192}, {20, 32, 192}, {22, 32, 192}, {25, 32, 256}, {28, 32, 256},
      {30, 32, 256}, {-1, 32, 256}, {5, 6, 128},   {-1, 5, 256},  {18, 19, 192},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "zero at " << c.zeroAt << " keyLength " << c.keyLength);
    Bytes key = RandomBytes(rng, 32);
    for (auto& b : key) b |= 0x10;
    if (c.zeroAt >= 0) key[static_cast<std::size_t>(c.zeroAt)] = 0;
    const auto buffer = KeyBuffer(key.data(), static_cast<std::size_t>(c.keyLength));
    const Bytes expected = Composed(plain, buffer, c.keyBits);
    EXPECT_EQ(Encrypt(plain, key.data(), c.keyLength), expected);
    Bytes back(plain.size());
    qx::AesDecryptBuffer(expected.data(), 45, back.data(), key.data(), c.keyLength);
    EXPECT_EQ(back, plain);
  }
}

// A zero byte at position 5 gives AES-128 on the first 16 key-buffer bytes:
// changing byte 15 changes the result, byte 16 does not.
TEST(AesMethod, ZeroAtFiveIsAes128OnTheFirstSixteenBytes) {
  std::uint8_t key[32];
  for (int i = 0; i < 32; ++i) key[i] = static_cast<std::uint8_t>(0x41 + i);
  key[5] = 0;
  const Bytes plain(40, 0x5a);
  const Bytes base = Encrypt(plain, key, 32);
  std::uint8_t changed[32];
  std::copy(key, key + 32, changed);
  changed[15] ^= 1;
  EXPECT_NE(Encrypt(plain, changed, 32), base);
  std::copy(key, key + 32, changed);
  changed[16] ^= 1;
  changed[31] ^= 1;
  EXPECT_EQ(Encrypt(plain, changed, 32), base);
}

TEST(AesMethod, KeyLengthUsesAtMostThirtyTwoBytesAndNegativeMeansNone) {
  std::mt19937 rng(9);
  const Bytes plain = RandomBytes(rng, 37);
  Bytes key = RandomBytes(rng, 40);
  for (auto& b : key) b |= 1;
  EXPECT_EQ(Encrypt(plain, key.data(), 40), Encrypt(plain, key.data(), 32));
  Bytes tail = key;
  tail[35] ^= 0xff;
  EXPECT_EQ(Encrypt(plain, tail.data(), 40), Encrypt(plain, key.data(), 40));

  const Bytes defaultKeyResult = Composed(plain, KeyBuffer(key.data(), 0), 256);
  EXPECT_EQ(Encrypt(plain, key.data(), 0), defaultKeyResult);
  for (std::int32_t negative : {-1, -32, INT32_MIN}) {
    EXPECT_EQ(Encrypt(plain, key.data(), negative), defaultKeyResult) << negative;
  }
  // A short key keeps the trailing DefaultAesKey bytes.
  EXPECT_EQ(Encrypt(plain, key.data(), 7), Composed(plain, KeyBuffer(key.data(), 7), 256));
}

TEST(AesMethod, BlocksAreIndependentAndTailsShareOneKeystream) {
  const std::uint8_t key[] = "a text key of any length";
  Bytes plain(48, 0);
  for (std::size_t i = 0; i < 16; ++i) plain[i] = plain[32 + i] = static_cast<std::uint8_t>(i);
  const Bytes cipher = Encrypt(plain, key, 24);
  EXPECT_TRUE(std::equal(cipher.begin(), cipher.begin() + 16, cipher.begin() + 32));

  const Bytes five = {1, 2, 3, 4, 5};
  const Bytes seventeen(17, 0x33), thirtyThree(33, 0x33);
  const Bytes c5 = Encrypt(five, key, 24), c17 = Encrypt(seventeen, key, 24),
              c33 = Encrypt(thirtyThree, key, 24);
  EXPECT_EQ(c17[16], c33[32]);
  // With no whole block, the first keystream byte XORs the first input byte.
  EXPECT_EQ(c5[0] ^ five[0], c17[16] ^ 0x33);
}

TEST(AesMethod, EmptyInputWritesNothing) {
  std::uint8_t out[4] = {9, 9, 9, 9};
  const std::uint8_t in[1] = {1};
  qx::AesEncryptBuffer(in, 0, out, reinterpret_cast<const std::uint8_t*>("k"), 1);
  qx::AesDecryptBuffer(in, 0, out, reinterpret_cast<const std::uint8_t*>("k"), 1);
  EXPECT_EQ(out[0], 9);
  EXPECT_EQ(out[3], 9);
}

}  // namespace
