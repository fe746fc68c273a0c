// Method 6 routines: the CBC steps on a published example and the residual
// tail, key stretching and masking, and the two routines' results.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "cipher/cbc.h"
#include "cipher/keyed_cbc.h"
#include "cipher/rijndael.h"
#include "settings/settings.h"
#include "support/hex.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

using qxtest::FromHex;

// Only a view of the characters: the string must outlive the call that uses the pointer.
const std::uint8_t* U(const char* s) { return reinterpret_cast<const std::uint8_t*>(s); }

// NIST SP 800-38A, F.2.5 (CBC-AES256.Encrypt) and F.2.6 (CBC-AES256.Decrypt).
const Bytes CbcKey = FromHex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
const Bytes CbcIv = FromHex("000102030405060708090a0b0c0d0e0f");
// Four whole blocks, so this example never reaches the handling of a part block.
const Bytes CbcPlain = FromHex(
    "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
const Bytes CbcCipher = FromHex(
    "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
    "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b");

TEST(KeyedCbc, CbcStepsReproduceThePublishedExample) {
  Bytes out(64);
  qx::CbcEncrypt(CbcPlain.data(), 64, out.data(), CbcKey.data(), CbcIv.data());
  EXPECT_EQ(out, CbcCipher);
  qx::CbcDecrypt(CbcCipher.data(), 64, out.data(), CbcKey.data(), CbcIv.data());
  EXPECT_EQ(out, CbcPlain);

  // Input and output may be the same buffer. CBC decryption XORs each block with the ciphertext
  // block before it, so that block has to be kept before plaintext is written over it.
  Bytes inPlace = CbcPlain;
  qx::CbcEncrypt(inPlace.data(), 64, inPlace.data(), CbcKey.data(), CbcIv.data());
  EXPECT_EQ(inPlace, CbcCipher);
  qx::CbcDecrypt(inPlace.data(), 64, inPlace.data(), CbcKey.data(), CbcIv.data());
  EXPECT_EQ(inPlace, CbcPlain);
}

// A part block is XORed with the encipherment of the last ciphertext block,
// or of the IV when there is none, in both directions.
TEST(KeyedCbc, ResidualTailUsesTheLastChainBlock) {
  qx::CRijndael cipher;
  // The key size is given in bits: 256 for the 32 bytes of CbcKey.
  cipher.MakeKey(CbcKey.data(), 256);
  // The first three lengths have no whole block and so use the IV; the others leave tails of 1,
  // 15, 15, 15 and 7 bytes.
  for (std::size_t n : {1u, 5u, 15u, 17u, 31u, 47u, 63u, 71u}) {
    SCOPED_TRACE(n);
    Bytes plain(n);
    for (std::size_t i = 0; i < n; ++i) plain[i] = static_cast<std::uint8_t>(0xc3 ^ (i * 29));
    // Rounds down to whole blocks: 47 gives 32, which leaves a tail of 15.
    const std::size_t whole = n / 16 * 16;
    Bytes expected(n);
    if (whole > 0) {
      qx::CbcEncrypt(plain.data(), static_cast<std::int32_t>(whole), expected.data(), CbcKey.data(),
                     CbcIv.data());
    }
    std::uint8_t stream[16];
    // For n = 17 this enciphers the ciphertext block at offset 0, and the last byte is XORed with
    // the first byte of the result.
    cipher.EncryptBlock(whole == 0 ? CbcIv.data() : &expected[whole - 16], stream);
    for (std::size_t i = whole; i < n; ++i) {
      expected[i] = static_cast<std::uint8_t>(plain[i] ^ stream[i - whole]);
    }

    const auto len = static_cast<std::int32_t>(n);
    Bytes out(n);
    qx::CbcEncrypt(plain.data(), len, out.data(), CbcKey.data(), CbcIv.data());
    EXPECT_EQ(out, expected);
    // Decrypts in place, so the last ciphertext block must still be available for the tail after
    // its plaintext has replaced it.
    qx::CbcDecrypt(out.data(), len, out.data(), CbcKey.data(), CbcIv.data());
    EXPECT_EQ(out, plain);
  }
}

TEST(KeyedCbc, StretchKeyCompletesShortTextsCyclically) {
  const std::string thirtyOne = "abcdefghijklmnopqrstuvwxyz01234";
  for (const std::string& key : {std::string(), std::string("k"), std::string("abc"),
                                 std::string("\xe9\x80z", 3), thirtyOne}) {
    SCOPED_TRACE(key);
    std::uint8_t s[33];
    // The fill is nonzero so that the check of s[32] proves the NUL was written.
    std::memset(s, 0xee, sizeof s);
    qx::StretchKey(U(key.c_str()), key.size(), s);
    // Compares as unsigned bytes; where char is signed, 0xe9 would otherwise never equal its
    // stored value.
    EXPECT_TRUE(std::equal(key.begin(), key.end(), s, [](char a, std::uint8_t b) {
      return static_cast<std::uint8_t>(a) == b;
    }));
    for (std::size_t t = 0; key.size() + t < 32; ++t) {
      // For "abc", position 3 takes 'a' = 97, and 97 % 28 = 13 selects StretchAlphabet[13];
      // position 6 starts again with 'a'. An empty key uses entry 0 throughout.
      const unsigned c = key.empty() ? 0u : static_cast<std::uint8_t>(key[t % key.size()]);
      EXPECT_EQ(s[key.size() + t], qx::StretchAlphabet[c % 28]) << t;
    }
    EXPECT_EQ(s[32], 0);
  }
}

TEST(KeyedCbc, MaskKeyUsesTheDigestTwice) {
  std::uint8_t digest[16];
  // Gives sixteen different bytes, so a wrong digest index can't pass unnoticed.
  for (int i = 0; i < 16; ++i) digest[i] = static_cast<std::uint8_t>(17 * i + 3);
  std::uint8_t key[32];
  qx::MaskKey(digest, key);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(key[i], digest[i % 16] ^ qx::KeyMask[i]) << i;
}

std::string Encode(const std::string& plain, const std::string& key, std::int32_t keyLength) {
  // Four characters for each started group of three bytes, plus the NUL, with the plaintext
  // counted as at least 16 bytes. 19 bytes make 7 groups, so 28 + 1.
  std::string out(4 * ((std::max<std::size_t>(plain.size(), 16) + 2) / 3) + 1, '\x5a');
  const std::int32_t r =
      qx::KeyedCbcEncode(U(plain.data()), static_cast<std::int32_t>(plain.size()),
                         reinterpret_cast<std::uint8_t*>(out.data()), U(key.c_str()), keyLength);
  // The returned length leaves out the NUL.
  EXPECT_EQ(r + 1, static_cast<std::int32_t>(out.size()));
  EXPECT_EQ(out.back(), '\0');
  out.pop_back();
  return out;
}

// Decoded bytes (d of them, then the NUL) and the reported length.
std::pair<std::int32_t, std::string> Decode(const std::string& text, const std::string& key,
                                            std::int32_t keyLength) {
  // The whole filled buffer is returned, so callers can look at the bytes behind the reported
  // length.
  std::string out(text.size() + 2, '\x5a');
  const std::int32_t r =
      qx::KeyedCbcDecode(U(text.data()), static_cast<std::int32_t>(text.size()),
                         reinterpret_cast<std::uint8_t*>(out.data()), U(key.c_str()), keyLength);
  return {r, out};
}

TEST(KeyedCbc, TextLengthFollowsThePlaintextExtendedToSixteen) {
  struct Case {
    std::size_t n;
    std::size_t text;
  };
  for (const Case c : {Case{1, 24}, Case{15, 24}, Case{16, 24}, Case{17, 24}, Case{18, 24},
                       Case{19, 28}, Case{33, 44}, Case{60, 80}}) {
    EXPECT_EQ(Encode(std::string(c.n, 'p'), "key", 3).size(), c.text) << c.n;
  }
}

TEST(KeyedCbc, RoundTripGivesBackTheTextAndItsZeroExtension) {
  const std::string key = "round trip key";
  for (std::size_t n = 1; n <= 40; ++n) {
    SCOPED_TRACE(n);
    std::string plain;
    // The characters run from '!' to at most 'z' and are never zero, so the reported length, which
    // ends at the first zero byte, must equal n.
    for (std::size_t i = 0; i < n; ++i) plain.push_back(static_cast<char>('!' + (i * 7) % 90));
    const std::string text = Encode(plain, key, 0);
    const auto [r, out] = Decode(text, key, 0);
    EXPECT_EQ(r, static_cast<std::int32_t>(n));
    const std::size_t d = std::max<std::size_t>(n, 16);
    EXPECT_EQ(out.substr(0, n), plain);
    // For n = 5, d is 16: out[5] to out[16] are zero and out[17] still holds the fill.
    EXPECT_EQ(out.substr(n, d + 1 - n), std::string(d + 1 - n, '\0')) << "zeros to 16, then NUL";
    EXPECT_EQ(out[d + 1], '\x5a') << "nothing past the NUL";

    std::string inPlace = text;
    inPlace.resize(text.size() + 1);
    EXPECT_EQ(
        qx::KeyedCbcDecode(U(inPlace.data()), static_cast<std::int32_t>(text.size()),
                           reinterpret_cast<std::uint8_t*>(inPlace.data()), U(key.c_str()), 0),
        static_cast<std::int32_t>(n));
    EXPECT_EQ(inPlace.substr(0, n), plain);
  }
}

TEST(KeyedCbc, ContentProperties) {
  const std::string key = "k";
  // The IV depends on the key alone.
  EXPECT_EQ(Encode("same text", key, 1), Encode("same text", key, 1));
  // A zero byte in the middle is enciphered, but decoding stops there.
  const std::string withZero("abc\0defghijklmnopqrs", 20);
  const auto [r, out] = Decode(Encode(withZero, key, 1), key, 1);
  // The length stops at the zero byte, yet all 20 bytes are in the buffer, as the next check
  // shows.
  EXPECT_EQ(r, 3);
  EXPECT_EQ(out.substr(0, 20), withZero);
  // Changing the residual tail leaves the whole block and its text alone.
  const std::string a = Encode("0123456789abcdefWXYZ", key, 1);
  const std::string b = Encode("0123456789abcdef wxy", key, 1);
  // 21 characters of 6 bits carry 126 bits, all from the 128 of the first block. The 22nd
  // character already mixes in bits of the tail, so it may differ.
  EXPECT_EQ(a.substr(0, 21), b.substr(0, 21));
  EXPECT_NE(a, b);
  // A length of 0 with a non-empty string enciphers 16 zero bytes.
  std::string zeroLength(25, '\x5a');
  EXPECT_EQ(qx::KeyedCbcEncode(U("x"), 0, reinterpret_cast<std::uint8_t*>(zeroLength.data()),
                               U(key.c_str()), 1),
            24);
  const auto [r0, out0] = Decode(zeroLength.substr(0, 24), key, 1);
  EXPECT_EQ(r0, 0);
  // Sixteen decoded zero bytes and the NUL after them.
  EXPECT_EQ(out0.substr(0, 17), std::string(17, '\0'));
}

// The key paths meet: a short text is digested after stretching, so it
// equals the counted 32-byte key that stretching makes of it.
TEST(KeyedCbc, KeyPaths) {
  const std::string plain = "the same plaintext";
  const std::string thirtyOne = "abcdefghijklmnopqrstuvwxyz01234";
  // Stretching a 31-character text adds one character, chosen by its first letter, 'a'. Appending
  // it by hand must give the same key.
  const std::string thirtyTwo = thirtyOne + static_cast<char>(qx::StretchAlphabet['a' % 28]);
  EXPECT_EQ(Encode(plain, thirtyOne, 31), Encode(plain, thirtyTwo, 32));
  const std::string alphabetZero(32, static_cast<char>(qx::StretchAlphabet[0]));
  EXPECT_EQ(Encode(plain, "", 0), Encode(plain, alphabetZero, 32));

  // Below 32, keyLength plays no part: the text is read to its NUL.
  const std::string reference = Encode(plain, "abc", 3);
  // Zero, negative and too small lengths all lead to the same key, since the text's own NUL ends
  // it.
  for (std::int32_t keyLength : {0, 1, 2, 31, -1, INT32_MIN}) {
    EXPECT_EQ(Encode(plain, "abc", keyLength), reference) << keyLength;
  }

  // From 32 on, exactly keyLength bytes are digested, zero bytes included.
  std::string counted(40, 'q');
  counted[3] = '\0';
  const std::string c36 = Encode(plain, counted, 36);
  std::string changed = counted;
  // Index 35 is the last byte that counts for a length of 36; index 36, changed below, is the
  // first that doesn't.
  changed[35] = 'r';
  EXPECT_NE(Encode(plain, changed, 36), c36);
  changed = counted;
  changed[36] = 'r';
  EXPECT_EQ(Encode(plain, changed, 36), c36);
  EXPECT_NE(Encode(plain, counted, 32), c36);

  // A text of 32 characters or more passed with keyLength below 32 is
  // digested whole, as the same bytes counted would be.
  const std::string long1(40, 'L'), long2 = std::string(39, 'L') + "M";
  EXPECT_EQ(Encode(plain, long1, 5), Encode(plain, long1, 40));
  // The texts differ only in their 40th character, so reading just 5 or 32 bytes would make these
  // two equal.
  EXPECT_NE(Encode(plain, long1, 5), Encode(plain, long2, 5));
  // Exactly 32 characters leave nothing to stretch, so both ways digest the same bytes.
  EXPECT_EQ(Encode(plain, thirtyTwo, 0), Encode(plain, thirtyTwo, 32));
}

TEST(KeyedCbc, EmptyAndRefusedInputs) {
  std::string out(32, '\x5a');
  auto* o = reinterpret_cast<std::uint8_t*>(out.data());
  // A null input or a first byte of zero counts as empty, whatever length is passed: the result is
  // 0 and the output stays untouched.
  EXPECT_EQ(qx::KeyedCbcEncode(nullptr, 5, o, U("k"), 1), 0);
  EXPECT_EQ(qx::KeyedCbcEncode(U("\0abc"), 4, o, U("k"), 1), 0);
  EXPECT_EQ(qx::KeyedCbcDecode(nullptr, 4, o, U("k"), 1), 0);
  EXPECT_EQ(qx::KeyedCbcDecode(U("\0bcd"), 4, o, U("k"), 1), 0);
  EXPECT_EQ(out, std::string(32, '\x5a'));
  // Zero and lengths that are not a multiple of 4 are refused with -1, again without writing. 23
  // and 25 lie on either side of 24, the shortest text that encoding produces.
  for (std::int32_t n : {0, 3, 5, 23, 25}) {
    EXPECT_EQ(qx::KeyedCbcDecode(U("QUJDREVGR0hJSktMTU5PUFFSU1RVVldY"), n, o, U("k"), 1), -1) << n;
  }
  EXPECT_EQ(out, std::string(32, '\x5a'));
}

}  // namespace
