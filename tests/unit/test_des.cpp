// The DES engine: published known answers in both directions, the steps it is
// built from, parity bits, weak keys and buffers that coincide.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>

#include "cipher/des.h"
#include "support/hex.h"

namespace {

using Block = std::array<std::uint8_t, 8>;

Block FromHex(const std::string& hex) { return qxtest::BlockFromHex<8>(hex); }

Block Crypt(const Block& key, const Block& in, int direction) {
  Block out{};
  qx::DesCryptBlock(key.data(), in.data(), out.data(), direction);
  return out;
}

Block RandomBlock(std::mt19937& rng) {
  Block b{};
  for (auto& x : b) x = static_cast<std::uint8_t>(rng());
  return b;
}

// Cells as a string of '0' and '1', for comparing with printed bit strings.
std::string Bits(const std::uint8_t* cells, std::size_t count) {
  std::string s;
  for (std::size_t i = 0; i < count; ++i) s += static_cast<char>('0' + cells[i]);
  return s;
}

TEST(Des, KnownAnswersBothWays) {
  struct Case {
    const char* source;
    const char* key;
    const char* plain;
    const char* cipher;
  };
  const Case cases[] = {
      // FIPS 81, the ECB example: "Now is the time for all " in three blocks.
      {"FIPS 81", "0123456789abcdef", "4e6f772069732074", "3fa40e8a984d4815"},
      {"FIPS 81", "0123456789abcdef", "68652074696d6520", "6a271787ab8883f9"},
      {"FIPS 81", "0123456789abcdef", "666f7220616c6c20", "893d51ec4b563b53"},
      // NIST SP 800-17, first entries of the variable-plaintext and
      // variable-key tables.
      {"SP 800-17", "0101010101010101", "8000000000000000", "95f8a5e5dd31d900"},
      {"SP 800-17", "8001010101010101", "0000000000000000", "95a8d72813daa94d"},
      // The widely printed worked example of one encipherment.
      {"worked example", "133457799bbcdff1", "0123456789abcdef", "85e813540f0ab405"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.source << " key " << c.key << " plain " << c.plain);
    const Block key = FromHex(c.key), plain = FromHex(c.plain), cipher = FromHex(c.cipher);
    EXPECT_EQ(Crypt(key, plain, qx::DesEncipher), cipher);
    EXPECT_EQ(Crypt(key, cipher, qx::DesDecipher), plain);
  }
}

TEST(Des, BitCellsAreMostSignificantFirst) {
  const Block bytes = FromHex("8001a55a00ff7f10");
  std::uint8_t cells[64];
  qx::DesExpandBits(bytes.data(), cells);
  EXPECT_EQ(Bits(cells, 64),
            "10000000"
            "00000001"
            "10100101"
            "01011010"
            "00000000"
            "11111111"
            "01111111"
            "00010000");
  Block packed{};
  qx::DesPackBits(cells, packed.data());
  EXPECT_EQ(packed, bytes);
}

// Intermediate values of the worked example (key 133457799bbcdff1).
TEST(Des, KeyScheduleAndSubstitutionMeetTheWorkedExample) {
  const Block key = FromHex("133457799bbcdff1");
  std::uint8_t subkeys[16][48];
  qx::DesKeySchedule(key.data(), subkeys);
  EXPECT_EQ(Bits(subkeys[0], 48), "000110110000001011101111111111000111000001110010");
  EXPECT_EQ(Bits(subkeys[1], 48), "011110011010111011011001110110111100100111100101");
  EXPECT_EQ(Bits(subkeys[15], 48), "110010110011110110001011000011100001011111110101");

  // E(R0) XOR K1 through the S-boxes.
  const std::string in = "011000010001011110111010100001100110010100100111";
  std::uint8_t cells[48];
  for (std::size_t i = 0; i < 48; ++i) cells[i] = static_cast<std::uint8_t>(in[i] - '0');
  qx::DesSubstitute(cells);
  EXPECT_EQ(Bits(cells, 32), "01011100100000101011010110010111");
}

TEST(Des, ParityBitsTakeNoPart) {
  std::mt19937 rng(46);
  for (int round = 0; round < 20; ++round) {
    const Block key = RandomBlock(rng), plain = RandomBlock(rng);
    const Block cipher = Crypt(key, plain, qx::DesEncipher);
    for (std::size_t byte = 0; byte < 8; ++byte) {
      Block flipped = key;
      flipped[byte] ^= 1;
      EXPECT_EQ(Crypt(flipped, plain, qx::DesEncipher), cipher) << "byte " << byte;
      EXPECT_EQ(Crypt(flipped, cipher, qx::DesDecipher), plain) << "byte " << byte;
      Block changed = key;
      changed[byte] ^= 2;
      EXPECT_NE(Crypt(changed, plain, qx::DesEncipher), cipher) << "byte " << byte;
    }
  }
}

TEST(Des, WeakKeysUndoThemselvesAndSemiWeakPairsEachOther) {
  std::mt19937 rng(81);
  // The four weak keys of the standard, and two with their parity bits
  // flipped; then semi-weak pairs.
  const char* weak[] = {"0101010101010101", "fefefefefefefefe", "e0e0e0e0f1f1f1f1",
                        "1f1f1f1f0e0e0e0e", "0000000000000000", "ffffffffffffffff"};
  const char* pairs[][2] = {{"01fe01fe01fe01fe", "fe01fe01fe01fe01"},
                            {"1fe01fe00ef10ef1", "e01fe01ff10ef10e"},
                            {"01e001e001f101f1", "e001e001f101f101"}};
  for (int round = 0; round < 10; ++round) {
    const Block plain = RandomBlock(rng);
    for (const char* hex : weak) {
      const Block key = FromHex(hex);
      const Block once = Crypt(key, plain, qx::DesEncipher);
      EXPECT_NE(once, plain) << hex;
      EXPECT_EQ(Crypt(key, once, qx::DesEncipher), plain) << hex;
    }
    for (const auto& pair : pairs) {
      const Block once = Crypt(FromHex(pair[0]), plain, qx::DesEncipher);
      EXPECT_EQ(Crypt(FromHex(pair[1]), once, qx::DesEncipher), plain) << pair[0];
    }
  }
}

TEST(Des, RoundTripsAndCoincidingBuffersGiveTheSameBytes) {
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    const Block key = RandomBlock(rng), plain = RandomBlock(rng);
    for (int direction : {qx::DesEncipher, qx::DesDecipher}) {
      SCOPED_TRACE(testing::Message() << "round " << round << " direction " << direction);
      const Block apart = Crypt(key, plain, direction);
      EXPECT_EQ(Crypt(key, apart, 3 - direction), plain);

      Block inPlace = plain;
      qx::DesCryptBlock(key.data(), inPlace.data(), inPlace.data(), direction);
      EXPECT_EQ(inPlace, apart);

      // Key, input and output all one buffer: the block enciphered under itself.
      Block self = key;
      qx::DesCryptBlock(self.data(), self.data(), self.data(), direction);
      EXPECT_EQ(self, Crypt(key, key, direction));
    }
  }
}

}  // namespace
