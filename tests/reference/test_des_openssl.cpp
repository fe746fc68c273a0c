// The DES engine and method 1 against OpenSSL's DES_ecb_encrypt on random
// keys and blocks, in both directions.
#include <gtest/gtest.h>
#include <openssl/des.h>

#include <algorithm>
#include <array>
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
using Block = std::array<std::uint8_t, 8>;

// Unchecked: parity is not enforced and weak keys are accepted, as here.
DES_key_schedule Schedule(const std::uint8_t* key) {
  DES_cblock block;
  std::copy(key, key + 8, block);
  DES_key_schedule schedule;
  DES_set_key_unchecked(&block, &schedule);
  return schedule;
}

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

// Method 1 composed from OpenSSL: the key block over DefaultDesKey, ECB over
// whole blocks, the tail XORed with the key block enciphered under itself.
Bytes OpenSslMethod(const Bytes& in, const Bytes& key, std::size_t supplied, bool encrypt) {
  Block keyBlock{};
  std::copy(qx::DefaultDesKey, qx::DefaultDesKey + 8, keyBlock.begin());
  std::copy(key.begin(),
            key.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(supplied, 8)),
            keyBlock.begin());
  Bytes out(in.size());
  const std::size_t whole = in.size() / 8 * 8;
  for (std::size_t at = 0; at < whole; at += 8) {
    const Block b = OpenSslBlock(keyBlock.data(), &in[at], encrypt);
    std::copy(b.begin(), b.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
  }
  const Block stream = OpenSslBlock(keyBlock.data(), keyBlock.data(), true);
  for (std::size_t i = whole; i < in.size(); ++i) {
    out[i] = static_cast<std::uint8_t>(in[i] ^ stream[i - whole]);
  }
  return out;
}

TEST(DesReference, EngineMatchesOpenSslBothWays) {
  std::mt19937 rng(46);
  for (int round = 0; round < 2000; ++round) {
    const Bytes key = RandomBytes(rng, 8);
    const Bytes block = RandomBytes(rng, 8);
    for (int direction : {qx::DesEncipher, qx::DesDecipher}) {
      SCOPED_TRACE(testing::Message() << "round " << round << " direction " << direction);
      Block ours{};
      qx::DesCryptBlock(key.data(), block.data(), ours.data(), direction);
      ASSERT_EQ(ours, OpenSslBlock(key.data(), block.data(), direction == qx::DesEncipher));
    }
  }
}

TEST(DesReference, MethodMatchesOpenSslComposition) {
  std::mt19937 rng(1);
  for (int round = 0; round < 300; ++round) {
    const std::size_t n = rng() % 70;
    const Bytes plain = RandomBytes(rng, n);
    const Bytes key = RandomBytes(rng, 12);
    const auto keyLength = static_cast<std::int32_t>(rng() % 13);
    SCOPED_TRACE(testing::Message() << "n " << n << " keyLength " << keyLength);
    const auto len = static_cast<std::int32_t>(n);
    const auto supplied = static_cast<std::size_t>(keyLength);

    Bytes cipher(n);
    qx::DesEncryptBuffer(plain.data(), len, cipher.data(), key.data(), keyLength);
    ASSERT_EQ(cipher, OpenSslMethod(plain, key, supplied, true));
    Bytes back(n);
    qx::DesDecryptBuffer(cipher.data(), len, back.data(), key.data(), keyLength);
    ASSERT_EQ(back, OpenSslMethod(cipher, key, supplied, false));
    ASSERT_EQ(back, plain);
  }
}

}  // namespace
