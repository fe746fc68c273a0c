// The Hs encoder's initial tables are Blowfish's: a textbook Blowfish built on
// them must encipher exactly as OpenSSL's. Its key schedule reads nearly
// every table word many times, so one wrong word changes every ciphertext.
#include <gtest/gtest.h>
#include <openssl/blowfish.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "hs/hs_encoder.h"

namespace {

// Builds a Blowfish cipher from qx::HsInitialTables and checks its blocks against OpenSSL's. The
// constructor copies the tables, XORs the key into p_, then overwrites p_ and s_ with output of
// Encrypt, which already reads them. The test can then share one const object across its blocks.
class TextbookBlowfish {
 public:
  explicit TextbookBlowfish(const std::vector<std::uint8_t>& key) {
    for (int i = 0; i < 18; ++i) p_[i] = qx::HsInitialTables[i];
    for (int k = 0; k < 4; ++k) {
      // The four boxes follow the 18 words of p_, so the last index read is 18 + 768 + 255 = 1041.
      for (int j = 0; j < 256; ++j) s_[k][j] = qx::HsInitialTables[18 + 256 * k + j];
    }
    std::size_t at = 0;
    for (int i = 0; i < 18; ++i) {
      std::uint32_t data = 0;
      for (int b = 0; b < 4; ++b) {
        data = data << 8 | key[at];
        // The key repeats until 72 bytes are used, so it must not be empty. With 13 bytes, the
        // fourth word takes bytes 12, 0, 1 and 2.
        at = (at + 1) % key.size();
      }
      p_[i] ^= data;
    }
    // l and r are never reset: each call enciphers the previous result under the partly replaced
    // tables, so the order of both loops matters.
    std::uint32_t l = 0;
    std::uint32_t r = 0;
    for (int i = 0; i < 18; i += 2) {
      Encrypt(l, r);
      p_[i] = l;
      p_[i + 1] = r;
    }
    for (auto& box : s_) {
      for (int j = 0; j < 256; j += 2) {
        Encrypt(l, r);
        box[j] = l;
        box[j + 1] = r;
      }
    }
  }

  void Encrypt(std::uint32_t& l, std::uint32_t& r) const {
    for (int i = 0; i < 16; ++i) {
      l ^= p_[i];
      r ^= F(l);
      std::swap(l, r);
    }
    // Undoes the swap of the last round, which Blowfish leaves out, before the two final key words
    // go in.
    std::swap(l, r);
    r ^= p_[16];
    l ^= p_[17];
  }

 private:
  std::uint32_t F(std::uint32_t x) const {
    // The sums wrap modulo 2^32, and the XOR must stay between them.
    return ((s_[0][x >> 24] + s_[1][(x >> 16) & 0xFF]) ^ s_[2][(x >> 8) & 0xFF]) + s_[3][x & 0xFF];
  }

  std::uint32_t p_[18];
  std::uint32_t s_[4][256];
};

TEST(HsTablesReference, TextbookBlowfishOnTheTablesMatchesOpenSsl) {
  std::mt19937 random(20240611u);
  // One byte fills every key word with the same value; 72 bytes fill the 18 words exactly once.
  for (std::size_t keyLength : {1u, 4u, 8u, 13u, 16u, 32u, 56u, 72u}) {
    std::vector<std::uint8_t> key(keyLength);
    for (std::uint8_t& b : key) b = static_cast<std::uint8_t>(random());
    const TextbookBlowfish ours(key);
    BF_KEY theirs;
    BF_set_key(&theirs, static_cast<int>(keyLength), key.data());

    for (int block = 0; block < 4; ++block) {
      std::array<unsigned char, 8> in{};
      for (unsigned char& b : in) b = static_cast<unsigned char>(random());
      std::array<unsigned char, 8> expected{};
      BF_ecb_encrypt(in.data(), expected.data(), &theirs, BF_ENCRYPT);

      // Blowfish reads each half big-endian, so the bytes are joined by shifts, whatever the
      // host's byte order.
      std::uint32_t l = std::uint32_t{in[0]} << 24 | std::uint32_t{in[1]} << 16 |
                        std::uint32_t{in[2]} << 8 | in[3];
      std::uint32_t r = std::uint32_t{in[4]} << 24 | std::uint32_t{in[5]} << 16 |
                        std::uint32_t{in[6]} << 8 | in[7];
      ours.Encrypt(l, r);
      std::array<unsigned char, 8> got{};
      for (int b = 0; b < 4; ++b) {
        got[static_cast<std::size_t>(b)] = static_cast<unsigned char>(l >> (24 - 8 * b));
        got[static_cast<std::size_t>(4 + b)] = static_cast<unsigned char>(r >> (24 - 8 * b));
      }
      EXPECT_EQ(got, expected) << "key length " << keyLength << ", block " << block;
    }
  }
}

}  // namespace
