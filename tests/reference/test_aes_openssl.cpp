// The Rijndael engine and method 3 against OpenSSL's AES (EVP, ECB, no
// padding) on random keys and data.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "cipher/aes_method.h"
#include "cipher/rijndael.h"
#include "support/random_bytes.h"

namespace {

using qxtest::Bytes;
using qxtest::RandomBytes;

const EVP_CIPHER* EcbFor(std::size_t keyBytes) {
  return keyBytes == 16   ? EVP_aes_128_ecb()
         : keyBytes == 24 ? EVP_aes_192_ecb()
                          : EVP_aes_256_ecb();
}

// OpenSSL's ECB over whole blocks; keyBytes selects AES-128, -192 or -256.
Bytes OpenSslEcb(bool encrypt, const std::uint8_t* key, std::size_t keyBytes, const Bytes& in) {
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                      EVP_CIPHER_CTX_free);
  Bytes out(in.size() + 16);
  int n = 0;
  int tail = 0;
  EXPECT_EQ(EVP_CipherInit_ex(ctx.get(), EcbFor(keyBytes), nullptr, key, nullptr, encrypt ? 1 : 0),
            1);
  EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
  EXPECT_EQ(EVP_CipherUpdate(ctx.get(), out.data(), &n, in.data(), static_cast<int>(in.size())), 1);
  EXPECT_EQ(EVP_CipherFinal_ex(ctx.get(), out.data() + n, &tail), 1);
  out.resize(static_cast<std::size_t>(n + tail));
  return out;
}

Bytes Engine(bool encrypt, const std::uint8_t* key, std::uint32_t keyBits, const Bytes& in) {
  qx::CRijndael cipher;
  cipher.MakeKey(key, keyBits);
  Bytes out(in.size());
  for (std::size_t at = 0; at + 16 <= in.size(); at += 16) {
    if (encrypt) {
      cipher.EncryptBlock(&in[at], &out[at]);
    } else {
      cipher.DecryptBlock(&in[at], &out[at]);
    }
  }
  return out;
}

TEST(AesReference, EngineMatchesOpenSslForEveryKeySize) {
  std::mt19937 rng(197);
  for (std::size_t keyBytes : {16u, 24u, 32u}) {
    for (int round = 0; round < 200; ++round) {
      SCOPED_TRACE(testing::Message() << keyBytes << "-byte key, round " << round);
      const Bytes key = RandomBytes(rng, keyBytes);
      const Bytes data = RandomBytes(rng, 16 * (1 + rng() % 4));
      const auto bits = static_cast<std::uint32_t>(8 * keyBytes);
      ASSERT_EQ(Engine(true, key.data(), bits, data), OpenSslEcb(true, key.data(), keyBytes, data));
      ASSERT_EQ(Engine(false, key.data(), bits, data),
                OpenSslEcb(false, key.data(), keyBytes, data));
    }
  }
}

// Partial word counts (104, 120, 97 bits) read whole 16 bytes; counts between
// the sizes are rounded up to the next one.
TEST(AesReference, BitCountsActAsTheSizeTheyRoundTo) {
  std::mt19937 rng(3);
  struct Case {
    std::uint32_t keyBits;
    std::size_t keyBytes;
  };
  const Case cases[] = {{97, 16},  {104, 16}, {120, 16}, {0, 16},   {64, 16},  {96, 16}, {136, 24},
                        {160, 24}, {168, 24}, {200, 32}, {224, 32}, {232, 32}, {264, 32}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keyBits);
    const Bytes key = RandomBytes(rng, 40);
    const Bytes data = RandomBytes(rng, 64);
    EXPECT_EQ(Engine(true, key.data(), c.keyBits, data),
              OpenSslEcb(true, key.data(), c.keyBytes, data));
    EXPECT_EQ(Engine(false, key.data(), c.keyBits, data),
              OpenSslEcb(false, key.data(), c.keyBytes, data));
  }
}

// With a 32-byte key free of zero bytes, method 3 is AES-256-ECB on whole
// blocks and a tail XORed with AES-256(key, first 16 key bytes).
TEST(AesReference, MethodThreeIsEcbPlusKeystreamTail) {
  std::mt19937 rng(33);
  for (std::size_t n = 0; n <= 70; ++n) {
    SCOPED_TRACE(n);
    Bytes key = RandomBytes(rng, 32);
    for (auto& b : key) b = static_cast<std::uint8_t>(1 + b % 255);
    const Bytes plain = RandomBytes(rng, n);

    const std::size_t whole = n / 16 * 16;
    Bytes expected = OpenSslEcb(true, key.data(), 32,
                                Bytes(plain.begin(), plain.begin() + static_cast<long>(whole)));
    const Bytes stream = OpenSslEcb(true, key.data(), 32, Bytes(key.begin(), key.begin() + 16));
    for (std::size_t i = whole; i < n; ++i) {
      expected.push_back(static_cast<std::uint8_t>(plain[i] ^ stream[i - whole]));
    }

    Bytes ours(n);
    qx::AesEncryptBuffer(plain.data(), static_cast<std::int32_t>(n), ours.data(), key.data(), 32);
    EXPECT_EQ(ours, expected);
    Bytes back(n);
    qx::AesDecryptBuffer(ours.data(), static_cast<std::int32_t>(n), back.data(), key.data(), 32);
    EXPECT_EQ(back, plain);
  }
}

}  // namespace
