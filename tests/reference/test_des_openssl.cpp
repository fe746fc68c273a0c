// The DES engine and method 1 against OpenSSL's DES_ecb_encrypt on random
// keys and blocks, in both directions.
#include <gtest/gtest.h>
#include <openssl/des.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "QXEncodeCli.h"
#include "cipher/des.h"
#include "reference/compositions.h"
#include "support/random_bytes.h"

namespace {

using qxtest::Bytes;
using qxtest::RandomBytes;
using Block = std::array<std::uint8_t, 8>;

// Unchecked: parity is not enforced and weak keys are accepted, as here.
DES_key_schedule Schedule(const std::uint8_t* key) {
  // OpenSSL takes the key as a pointer to an 8-byte array, so the bytes are copied into one first;
  // key must have at least 8 readable bytes.
  DES_cblock block;
  std::copy(key, key + 8, block);
  DES_key_schedule schedule;
  DES_set_key_unchecked(&block, &schedule);
  return schedule;
}

// Enciphers or deciphers a single block. The schedule is rebuilt from key on each call, so calls
// share no state and may come in any order.
Block OpenSslBlock(const std::uint8_t* key, const std::uint8_t* in, bool encrypt) {
  DES_key_schedule schedule = Schedule(key);
  DES_cblock input;
  DES_cblock output;
  std::copy(in, in + 8, input);
  DES_ecb_encrypt(&input, &output, &schedule, encrypt ? DES_ENCRYPT : DES_DECRYPT);
  Block out{};
  std::copy(output, output + 8, out.begin());
  return out;
}

TEST(DesReference, EngineMatchesOpenSslBothWays) {
  std::mt19937 rng(46);
  for (int round = 0; round < 2000; ++round) {
    const Bytes key = RandomBytes(rng, 8);
    const Bytes block = RandomBytes(rng, 8);
    // Both directions get the same random block, so deciphering is tested on arbitrary input and
    // not just on the output of enciphering.
    for (int direction : {qx::DesEncipher, qx::DesDecipher}) {
      SCOPED_TRACE(testing::Message() << "round " << round << " direction " << direction);
      Block ours{};
      qx::DesCryptBlock(key.data(), block.data(), ours.data(), direction);
      // The engine's direction constant is turned into a bool here, so the test does not rely on
      // its value being equal to DES_ENCRYPT or DES_DECRYPT.
      ASSERT_EQ(ours, OpenSslBlock(key.data(), block.data(), direction == qx::DesEncipher));
    }
  }
}

// Method 1 through the exports against the composition, both directions.
TEST(DesReference, MethodMatchesTheComposition) {
  std::mt19937 rng(1);
  for (int round = 0; round < 300; ++round) {
    // Lengths run from 1 to 70, so most are not whole blocks: 70 bytes are 8 blocks and a tail of
    // 6.
    const std::size_t n = 1 + rng() % 70;
    const Bytes plain = RandomBytes(rng, n);
    const Bytes key = RandomBytes(rng, 12);
    // Lengths 0 to 12 fall below, at and above the 8 bytes of a DES key, and stay within the
    // 12-byte buffer.
    const auto keyLength = static_cast<std::int32_t>(rng() % 13);
    SCOPED_TRACE(testing::Message() << "n " << n << " keyLength " << keyLength);
    const auto len = static_cast<std::int32_t>(n);
    const auto supplied = static_cast<std::size_t>(keyLength);
    const auto* keyBytes = reinterpret_cast<const char*>(key.data());

    // The output has exactly the length of the input, tail included, so n bytes are enough for
    // each buffer.
    Bytes expected(n);
    qxref::DesMethod(plain.data(), n, expected.data(), key.data(), supplied, true);
    Bytes cipher(n);
    ASSERT_EQ(QXEncode(MethodDes, reinterpret_cast<const char*>(plain.data()), len,
                       reinterpret_cast<char*>(cipher.data()), len, keyBytes, keyLength),
              len);
    ASSERT_EQ(cipher, expected);

    Bytes theirsBack(n);
    qxref::DesMethod(cipher.data(), n, theirsBack.data(), key.data(), supplied, false);
    Bytes back(n);
    ASSERT_EQ(QXDecrypt(MethodDes, reinterpret_cast<const char*>(cipher.data()), len,
                        reinterpret_cast<char*>(back.data()), len, keyBytes, keyLength),
              len);
    ASSERT_EQ(back, theirsBack);
    // Agreement with theirsBack alone would let through a mistake common to both decoders; the
    // plaintext settles it.
    ASSERT_EQ(back, plain);
  }
}

}  // namespace
