// Method 1 routines: round trips for every length, the key block, whole
// blocks in codebook order and the key-stream tail.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <random>
#include <vector>

#include "cipher/des.h"
#include "cipher/des_method.h"
#include "settings/settings.h"
#include "support/random_bytes.h"

namespace {

using qxtest::Bytes;
using qxtest::RandomBytes;
using KeyBlock = std::array<std::uint8_t, 8>;

// The output has exactly the size of the input, since the method adds no padding and stores no
// length. The key may be null when keyLength is zero or negative.
Bytes Encrypt(const Bytes& in, const std::uint8_t* key, std::int32_t keyLength) {
  Bytes out(in.size());
  qx::DesEncryptBuffer(in.data(), static_cast<std::int32_t>(in.size()), out.data(), key, keyLength);
  return out;
}

Bytes Decrypt(const Bytes& in, const std::uint8_t* key, std::int32_t keyLength) {
  Bytes out(in.size());
  qx::DesDecryptBuffer(in.data(), static_cast<std::int32_t>(in.size()), out.data(), key, keyLength);
  return out;
}

// Builds the expected key block independently of the method: the default key first, then the
// supplied bytes over its start. With three bytes supplied, positions 0 to 2 come from the key and
// 3 to 7 stay default. The count is unsigned, so a caller must turn a negative length into 0
// itself.
KeyBlock MakeKeyBlock(const std::uint8_t* key, std::size_t supplied) {
  KeyBlock block;
  std::copy(qx::DefaultDesKey, qx::DefaultDesKey + 8, block.begin());
  std::copy(key, key + std::min<std::size_t>(supplied, 8), block.begin());
  return block;
}

// The key block enciphered under itself. It is enciphered for both directions, because XOR is
// undone only by the same bytes. Eight bytes are enough, as a tail has at most seven.
KeyBlock KeyStream(const KeyBlock& block) {
  KeyBlock stream{};
  qx::DesCryptBlock(block.data(), block.data(), stream.data(), qx::DesEncipher);
  return stream;
}

// The method composed from the engine: each whole block on its own, the tail
// XORed with the key stream.
Bytes Composed(const Bytes& in, const KeyBlock& block, int direction) {
  Bytes out(in.size());
  // Rounds down to whole blocks: 21 bytes give 16, leaving a tail of five that uses stream bytes 0
  // to 4. Below 8 bytes this is 0 and the block loop does not run.
  const std::size_t whole = in.size() / 8 * 8;
  for (std::size_t at = 0; at < whole; at += 8) {
    qx::DesCryptBlock(block.data(), &in[at], &out[at], direction);
  }
  const KeyBlock stream = KeyStream(block);
  for (std::size_t i = whole; i < in.size(); ++i) {
    out[i] = static_cast<std::uint8_t>(in[i] ^ stream[i - whole]);
  }
  return out;
}

// Lengths 0 to 40 meet every tail size with zero to four whole blocks, and five blocks without a
// tail. The key lengths stand for no key, a partial one, an exact one and one that is too long.
// Comparing with Composed matters because a round trip alone would also pass if both directions
// shared the same mistake.
TEST(DesMethod, RoundTripsEveryLengthInPlaceAndNot) {
  std::mt19937 rng(1);
  const Bytes key = RandomBytes(rng, 12);
  for (std::int32_t keyLength : {0, 3, 8, 12}) {
    const KeyBlock block = MakeKeyBlock(key.data(), static_cast<std::size_t>(keyLength));
    for (std::size_t n = 0; n <= 40; ++n) {
      SCOPED_TRACE(testing::Message() << "n " << n << " keyLength " << keyLength);
      const Bytes plain = RandomBytes(rng, n);
      const auto len = static_cast<std::int32_t>(n);
      // Four marker bytes follow the expected end. They are checked and then cut off by the
      // resize, so that the comparisons see only the ciphertext.
      Bytes cipher(n + 4, 0xa5);
      qx::DesEncryptBuffer(plain.data(), len, cipher.data(), key.data(), keyLength);
      EXPECT_TRUE(std::all_of(cipher.begin() + len, cipher.end(), [](auto b) { return b == 0xa5; }))
          << "nothing written past the length";
      cipher.resize(n);
      EXPECT_EQ(cipher, Composed(plain, block, qx::DesEncipher));
      EXPECT_EQ(Decrypt(cipher, key.data(), keyLength), plain);

      // With input and output the same buffer, each block has to be read in full before it is
      // overwritten.
      Bytes inPlace = plain;
      qx::DesEncryptBuffer(inPlace.data(), len, inPlace.data(), key.data(), keyLength);
      EXPECT_EQ(inPlace, cipher);
      qx::DesDecryptBuffer(inPlace.data(), len, inPlace.data(), key.data(), keyLength);
      EXPECT_EQ(inPlace, plain);
    }
  }
}

// Below one block nothing goes through DES but the key stream, and both
// directions XOR the same bytes.
TEST(DesMethod, ShortInputsOnlyXorTheKeyStream) {
  const std::uint8_t key[] = "k3y";
  const KeyBlock stream = KeyStream(MakeKeyBlock(key, 3));
  // Zero plaintext makes the ciphertext equal to the key stream itself, so the stream can be
  // compared directly. Seven bytes is the longest input without a whole block.
  const Bytes zeros(7, 0);
  for (std::size_t n = 1; n <= 7; ++n) {
    SCOPED_TRACE(n);
    const Bytes plain(zeros.begin(), zeros.begin() + static_cast<std::ptrdiff_t>(n));
    const Bytes cipher = Encrypt(plain, key, 3);
    EXPECT_TRUE(std::equal(cipher.begin(), cipher.end(), stream.begin()));
    EXPECT_EQ(Decrypt(plain, key, 3), cipher);
  }

  // Nine bytes: one DES block, then the ninth byte XORed with the first
  // key-stream byte.
  const Bytes nine = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  const Bytes c9 = Encrypt(nine, key, 3);
  KeyBlock first{};
  const KeyBlock block = MakeKeyBlock(key, 3);
  qx::DesCryptBlock(block.data(), nine.data(), first.data(), qx::DesEncipher);
  EXPECT_TRUE(std::equal(first.begin(), first.end(), c9.begin()));
  EXPECT_EQ(c9[8], 9 ^ stream[0]);
}

TEST(DesMethod, KeyBlockIsTheDefaultKeyOverlaidWithAtMostEightBytes) {
  std::mt19937 rng(3);
  // Two blocks and a five-byte tail, so a wrong key block shows in the DES blocks as well as in
  // the key stream.
  const Bytes plain = RandomBytes(rng, 21);
  const Bytes key = RandomBytes(rng, 12);
  // Differs from the key only at the ninth and twelfth bytes, the first and last of those past the
  // block.
  Bytes otherTail = key;
  otherTail[8] ^= 0xff;
  otherTail[11] ^= 0xff;
  const Bytes zeros(8, 0);

  struct Case {
    const char* name;
    const std::uint8_t* key;
    std::int32_t keyLength;
    KeyBlock block;
  };
  const Case cases[] = {
      {"none", key.data(), 0, MakeKeyBlock(key.data(), 0)},
      {"three bytes keep five of the default", key.data(), 3, MakeKeyBlock(key.data(), 3)},
      {"eight", key.data(), 8, MakeKeyBlock(key.data(), 8)},
      {"twelve act as eight", key.data(), 12, MakeKeyBlock(key.data(), 8)},
      {"bytes after the eighth are not read", otherTail.data(), 12, MakeKeyBlock(key.data(), 8)},
      {"zero bytes are taken as they are", zeros.data(), 3, MakeKeyBlock(zeros.data(), 3)},
      // A negative length counts as none: the key is not read, so null does.
      {"-1", nullptr, -1, MakeKeyBlock(key.data(), 0)},
      {"INT_MIN", nullptr, INT32_MIN, MakeKeyBlock(key.data(), 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes expected = Composed(plain, c.block, qx::DesEncipher);
    EXPECT_EQ(Encrypt(plain, c.key, c.keyLength), expected);
    EXPECT_EQ(Decrypt(expected, c.key, c.keyLength), plain);
  }
}

// DES ignores the key's parity bits, so whole blocks do too; the key stream
// also takes the key block as data, so its parity bits do reach the tail.
TEST(DesMethod, ParityBitsOfTheKeyBlockReachOnlyTheTail) {
  std::mt19937 rng(5);
  const Bytes plain = RandomBytes(rng, 21);  // two blocks and a tail
  const Bytes key = RandomBytes(rng, 8);
  const Bytes cipher = Encrypt(plain, key.data(), 8);
  for (std::size_t byte = 0; byte < 8; ++byte) {
    SCOPED_TRACE(byte);
    Bytes flipped = key;
    // The lowest bit of each key byte is its parity bit.
    flipped[byte] ^= 1;
    const Bytes other = Encrypt(plain, flipped.data(), 8);
    EXPECT_TRUE(std::equal(other.begin(), other.begin() + 16, cipher.begin()));
    // The changed key block is enciphered as data, which gives a different stream. Five tail bytes
    // would agree by chance only about once in 2^40.
    EXPECT_FALSE(std::equal(other.begin() + 16, other.end(), cipher.begin() + 16));
    EXPECT_EQ(Decrypt(other, flipped.data(), 8), plain);
  }
}

TEST(DesMethod, SharedWholeBlocksGiveSharedOutput) {
  std::mt19937 rng(8);
  const std::uint8_t key[] = "eightkey";
  Bytes a = RandomBytes(rng, 29);
  Bytes b = a;
  // The inputs agree in the first two blocks and differ in every byte from 16 on, which covers the
  // third block and the five-byte tail.
  for (std::size_t i = 16; i < 29; ++i) b[i] = static_cast<std::uint8_t>(~a[i]);
  const Bytes ca = Encrypt(a, key, 8), cb = Encrypt(b, key, 8);
  EXPECT_TRUE(std::equal(ca.begin(), ca.begin() + 16, cb.begin()));
  // DES under one key maps different blocks to different blocks, so the third blocks cannot match.
  EXPECT_FALSE(std::equal(ca.begin() + 16, ca.begin() + 24, cb.begin() + 16));
  // Both tails use the same stream bytes, which cancel out: the XOR of the ciphertexts equals that
  // of the plaintexts, here 0xff for each byte.
  for (std::size_t i = 24; i < 29; ++i) EXPECT_EQ(ca[i] ^ cb[i], a[i] ^ b[i]) << i;

  // No chaining: equal blocks give equal ciphertext blocks.
  Bytes twice(16);
  std::copy(a.begin(), a.begin() + 8, twice.begin());
  std::copy(a.begin(), a.begin() + 8, twice.begin() + 8);
  const Bytes ct = Encrypt(twice, key, 8);
  EXPECT_TRUE(std::equal(ct.begin(), ct.begin() + 8, ct.begin() + 8));
}

TEST(DesMethod, EmptyOrNegativeLengthWritesNothing) {
  const std::uint8_t in[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const std::uint8_t key[] = "k";
  // Zero and negative lengths must be caught before any conversion to an unsigned size, where -1
  // would become an enormous count.
  for (std::int32_t length : {0, -1, INT32_MIN}) {
    // Both directions run on this one marked buffer, so a write by either shows in the single
    // check.
    std::uint8_t out[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    qx::DesEncryptBuffer(in, length, out, key, 1);
    qx::DesDecryptBuffer(in, length, out, key, 1);
    EXPECT_TRUE(std::all_of(out, out + 8, [](std::uint8_t b) { return b == 9; })) << length;
  }
}

}  // namespace
