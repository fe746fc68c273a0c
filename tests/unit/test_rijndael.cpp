// The Rijndael engine: published known answers, in-place use, the key sizes
// and the tables it builds.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "cipher/rijndael.h"
#include "support/hex.h"

namespace {

using Block = std::array<std::uint8_t, 16>;

using qxtest::FromHex;

// The input must hold at least 16 bytes, since the copy takes that many without checking. Bytes
// beyond them are ignored.
Block ToBlock(const std::vector<std::uint8_t>& bytes) {
  Block b{};
  std::copy(bytes.begin(), bytes.begin() + 16, b.begin());
  return b;
}

// A new cipher object for each call, so no schedule from an earlier key can influence the result.
// The key must supply all the bytes of the rounded-up size, up to 32, even if keyBits names fewer.
Block Encrypt(const std::uint8_t* key, std::uint32_t keyBits, const Block& in) {
  qx::CRijndael cipher;
  cipher.MakeKey(key, keyBits);
  Block out{};
  cipher.EncryptBlock(in.data(), out.data());
  return out;
}

struct KnownAnswer {
  const char* source;
  const char* key;
  const char* plain;
  const char* cipher;
};

// FIPS-197 appendix B and appendix C.1 to C.3.
const KnownAnswer KnownAnswers[] = {
    {"B", "2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734",
     "3925841d02dc09fbdc118597196a0b32"},
    {"C.1", "000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
     "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {"C.2", "000102030405060708090a0b0c0d0e0f1011121314151617", "00112233445566778899aabbccddeeff",
     "dda97ca4864cdfe06eaf70a0ec0d7191"},
    {"C.3", "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
     "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089"},
};

TEST(Rijndael, KnownAnswersBothDirectionsAndInPlace) {
  for (const KnownAnswer& v : KnownAnswers) {
    SCOPED_TRACE(v.source);
    const std::vector<std::uint8_t> key = FromHex(v.key);
    const Block plain = ToBlock(FromHex(v.plain));
    const Block expected = ToBlock(FromHex(v.cipher));
    qx::CRijndael cipher;
    // The key size follows from the hex string: 16, 24 and 32 bytes give 128, 192 and 256 bits,
    // and keyWords 4, 6 and 8.
    cipher.MakeKey(key.data(), static_cast<std::uint32_t>(8 * key.size()));
    EXPECT_EQ(cipher.keyWords, key.size() / 4);

    Block out{};
    cipher.EncryptBlock(plain.data(), out.data());
    EXPECT_EQ(out, expected);
    // Decryption starts from the published ciphertext and not from the block just computed, so
    // matching errors in the two directions cannot cancel out.
    cipher.DecryptBlock(expected.data(), out.data());
    EXPECT_EQ(out, plain);

    // Input and output are the same block here, so a routine that stored output words before it
    // had read all its input would fail.
    Block inPlace = plain;
    cipher.EncryptBlock(inPlace.data(), inPlace.data());
    EXPECT_EQ(inPlace, expected);
    cipher.DecryptBlock(inPlace.data(), inPlace.data());
    EXPECT_EQ(inPlace, plain);
  }
}

TEST(Rijndael, NewKeyOnTheSameObjectReplacesTheOld) {
  const std::vector<std::uint8_t> k256 = FromHex(KnownAnswers[3].key);
  const std::vector<std::uint8_t> k128 = FromHex(KnownAnswers[1].key);
  const Block plain = ToBlock(FromHex(KnownAnswers[1].plain));
  qx::CRijndael cipher;
  // The longer key goes first, so its schedule fills more words than the 128-bit one overwrites. A
  // round count or schedule word kept from it would spoil the result in one of the two directions.
  cipher.MakeKey(k256.data(), 256);
  cipher.MakeKey(k128.data(), 128);
  Block out{};
  cipher.EncryptBlock(plain.data(), out.data());
  EXPECT_EQ(out, ToBlock(FromHex(KnownAnswers[1].cipher)));
  cipher.DecryptBlock(out.data(), out.data());
  EXPECT_EQ(out, plain);
}

// Every bit count gives one of the three full sizes: exact and partial word
// counts within a size, and the counts between sizes rounded up.
TEST(Rijndael, KeyBitsSelectTheRoundedUpSize) {
  // 40 bytes is more than the 32 that the largest size reads, so even the huge bit counts below
  // stay inside the array.
  std::uint8_t key[40];
  for (std::size_t i = 0; i < sizeof key; ++i) key[i] = static_cast<std::uint8_t>(0x3c + 7 * i);
  const Block plain = ToBlock(FromHex(KnownAnswers[0].plain));
  const Block aes128 = Encrypt(key, 128, plain);
  const Block aes192 = Encrypt(key, 192, plain);
  const Block aes256 = Encrypt(key, 256, plain);
  // The three results must differ, or a match below would not tell which size was chosen.
  ASSERT_NE(aes128, aes192);
  ASSERT_NE(aes192, aes256);

  struct Case {
    std::uint32_t keyBits;
    std::uint32_t keyWords;
    const Block* expected;
  };
  // Sizes round up: 129 bits need 5 words and get 6, 193 need 7 and get 8. Anything below 128 gets
  // 4 and anything above 256 stays at 8. The last row guards the rounding against overflow, since
  // 0xffffffff + 31 wraps to 30 in 32 bits and would select the smallest size.
  const Case cases[] = {{0, 4, &aes128},   {8, 4, &aes128},    {96, 4, &aes128},
                        {97, 4, &aes128},  {104, 4, &aes128},  {120, 4, &aes128},
                        {129, 6, &aes192}, {160, 6, &aes192},  {168, 6, &aes192},
                        {193, 8, &aes256}, {224, 8, &aes256},  {232, 8, &aes256},
                        {257, 8, &aes256}, {4096, 8, &aes256}, {0xffffffffu, 8, &aes256}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keyBits);
    qx::CRijndael cipher;
    cipher.MakeKey(key, c.keyBits);
    EXPECT_EQ(cipher.keyWords, c.keyWords);
    Block out{};
    cipher.EncryptBlock(plain.data(), out.data());
    EXPECT_EQ(out, *c.expected);
    cipher.DecryptBlock(out.data(), out.data());
    EXPECT_EQ(out, plain);
  }
}

// The enciphering-only key setup leaves the same key words and encryption
// schedule as the full one, for every size and for the counts between.
TEST(Rijndael, EncryptionKeySetupMatchesTheFullOne) {
  const Block plain = ToBlock(FromHex(KnownAnswers[0].plain));
  std::uint8_t key[32];
  for (std::size_t i = 0; i < sizeof key; ++i) key[i] = static_cast<std::uint8_t>(0xa5 ^ (i * 29));
  for (const std::uint32_t keyBits : {0u, 104u, 128u, 160u, 192u, 200u, 256u, 4096u}) {
    SCOPED_TRACE(keyBits);
    qx::CRijndael full;
    full.MakeKey(key, keyBits);
    qx::CRijndael encryptOnly;
    encryptOnly.MakeEncryptionKey(key, keyBits);
    // Fatal on a mismatch, because the number of words compared below is taken from this size.
    ASSERT_EQ(encryptOnly.keyWords, full.keyWords);
    // The expansion fills whole groups of Nk words.
    const std::uint32_t filled = full.keyWords == 4 ? 44 : full.keyWords == 6 ? 54 : 64;
    // Four key words fill exactly the 44 words that ten rounds use. Six fill 54 where 52 are used,
    // and eight fill 64 where 60 are used. Words past the filled part are not compared.
    for (std::uint32_t i = 0; i < filled; ++i)
      EXPECT_EQ(encryptOnly.encKeys[i], full.encKeys[i]) << i;
    Block a{};
    Block b{};
    full.EncryptBlock(plain.data(), a.data());
    encryptOnly.EncryptBlock(plain.data(), b.data());
    EXPECT_EQ(a, b);
  }
}

// 104 bits read 16 bytes: byte 14 is key material, byte 16 is not.
TEST(Rijndael, KeyBytesReadAreExactlyThoseOfTheSize) {
  const Block plain = ToBlock(FromHex(KnownAnswers[0].plain));
  struct Case {
    std::uint32_t keyBits;
    std::size_t bytesRead;
  };
  for (const Case c :
       {Case{104, 16}, Case{128, 16}, Case{168, 24}, Case{192, 24}, Case{232, 32}, Case{256, 32}}) {
    SCOPED_TRACE(c.keyBits);
    // Long enough for the farthest byte changed below, 32 + 8 = 40.
    std::uint8_t key[48];
    for (std::size_t i = 0; i < sizeof key; ++i) key[i] = static_cast<std::uint8_t>(i + 1);
    const Block base = Encrypt(key, c.keyBits, plain);
    // The last two bytes inside the size and two outside it, so the limit is tested from both
    // sides. For 168 bits these are bytes 22, 23, 24 and 32, although 168 bits are only 21 bytes.
    for (std::size_t at : {c.bytesRead - 2, c.bytesRead - 1, c.bytesRead, c.bytesRead + 8}) {
      std::uint8_t changed[48];
      std::copy(key, key + sizeof key, changed);
      changed[at] ^= 0x80;
      const bool read = at < c.bytesRead;
      EXPECT_EQ(Encrypt(changed, c.keyBits, plain) != base, read) << "byte " << at;
    }
  }
}

TEST(Rijndael, TablesAreTheStandardOnes) {
  const std::uint8_t key[16] = {};
  qx::CRijndael cipher;
  // The tables are built by key setup, so one has to run before they are read. Their contents do
  // not depend on the key.
  cipher.MakeKey(key, 128);
  ASSERT_TRUE(qx::TablesReady());
  const qx::RijndaelTableSet& t = qx::RijndaelTables;
  // Entries of the FIPS-197 S-box (figure 7); 0x53 is its worked SubBytes example.
  EXPECT_EQ(t.sbox[0x00], 0x63);
  EXPECT_EQ(t.sbox[0x53], 0xed);
  EXPECT_EQ(t.sbox[0xff], 0x16);
  for (unsigned x = 0; x < 256; ++x) {
    // Holding for all 256 values, this also shows that the S-box maps no two bytes to the same
    // one.
    EXPECT_EQ(t.invSbox[t.sbox[x]], x);
    // Zero has no logarithm in the field, so 1 stands in for it.
    EXPECT_EQ(t.antilog[t.log[x == 0 ? 1 : x]], x == 0 ? 1 : x);
  }
  // Each constant is the one before it doubled in the field: 0x80 doubles to 0x100, which reduces
  // with 0x11b to 0x1b, and that doubles to 0x36.
  const std::uint32_t rcon[10] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x1b, 0x36};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(t.rcon[i], rcon[i]);
  // 0x53: S = 0xed, 2.0xed = 0xc1, 3.0xed = 0x2c.
  EXPECT_EQ(t.fwd[0][0x53], 0x2cededc1u);
  // The second table is the first rotated left by one byte: 0x2cededc1 becomes 0xededc12c.
  EXPECT_EQ(t.fwd[1][0x53], 0xededc12cu);
  // The last round has no MixColumns, so its entries hold the plain S-box byte in a single
  // position, the top one for table 3.
  EXPECT_EQ(t.fwdLast[3][0x53], 0xed000000u);
  EXPECT_EQ(t.invLast[0][0xed], 0x53u);
}

TEST(Rijndael, WipeClearsTheSchedules) {
  const std::vector<std::uint8_t> key = FromHex(KnownAnswers[3].key);
  qx::CRijndael cipher;
  // A 256-bit key fills the most schedule words, so this is the size where a wipe that stops early
  // would show.
  cipher.MakeKey(key.data(), 256);
  cipher.Wipe();
  EXPECT_EQ(cipher.keyWords, 0u);
  for (int i = 0; i < 64; ++i) {
    EXPECT_EQ(cipher.encKeys[i], 0u) << i;
    EXPECT_EQ(cipher.decKeys[i], 0u) << i;
  }
}

}  // namespace
