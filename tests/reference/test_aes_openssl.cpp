// The Rijndael engine and method 3 against OpenSSL's AES (EVP, ECB, no
// padding) on random keys and data.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "QXEncodeCli.h"
#include "cipher/rijndael.h"
#include "reference/compositions.h"
#include "support/random_bytes.h"

namespace {

using qxtest::Bytes;
using qxtest::RandomBytes;

// OpenSSL's ECB over whole blocks; keyBytes selects AES-128, -192 or -256.
Bytes OpenSslEcb(bool encrypt, const std::uint8_t* key, std::size_t keyBytes, const Bytes& in) {
  qxref::EvpCipher ecb(keyBytes == 16   ? "AES-128-ECB"
                       : keyBytes == 24 ? "AES-192-ECB"
                                        : "AES-256-ECB",
                       encrypt);
  EXPECT_TRUE(ecb.Ok() && ecb.Key(key));
  Bytes out(in.size());
  EXPECT_EQ(ecb.Update(out.data(), in.data(), static_cast<int>(in.size())),
            static_cast<int>(in.size()));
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

// With a key buffer free of zero bytes, method 3 through the exports is
// the composition of AES-256-ECB on whole blocks and a tail XORed with
// AES-256(key buffer, its first 16 bytes), in both directions; one
// composition object serves every call, as in the benchmark.
TEST(AesReference, MethodThreeMatchesTheComposition) {
  std::mt19937 rng(33);
  qxref::EvpAes evp;
  ASSERT_TRUE(evp.Ok());
  for (std::size_t n = 1; n <= 70; ++n) {
    for (const int keyLength : {7, 31, 32, 40}) {
      SCOPED_TRACE(testing::Message() << "n " << n << " keyLength " << keyLength);
      Bytes key = RandomBytes(rng, 40);
      for (auto& b : key) b = static_cast<std::uint8_t>(1 + b % 255);
      const Bytes plain = RandomBytes(rng, n);
      const auto length = static_cast<std::int32_t>(n);
      const auto* keyText = reinterpret_cast<const char*>(key.data());

      Bytes expected(n);
      ASSERT_TRUE(evp.Method3(plain.data(), length, expected.data(), key.data(), keyLength, true));
      Bytes ours(n + 1, 0xEE);
      ASSERT_EQ(QXEncode(MethodAes, reinterpret_cast<const char*>(plain.data()), length,
                         reinterpret_cast<char*>(ours.data()), length, keyText, keyLength),
                length);
      EXPECT_EQ(Bytes(ours.begin(), ours.begin() + length), expected);
      EXPECT_EQ(ours[n], 0xEE);

      Bytes theirsBack(n);
      ASSERT_TRUE(
          evp.Method3(expected.data(), length, theirsBack.data(), key.data(), keyLength, false));
      EXPECT_EQ(theirsBack, plain);
      Bytes back(n);
      ASSERT_EQ(QXDecrypt(MethodAes, reinterpret_cast<const char*>(expected.data()), length,
                          reinterpret_cast<char*>(back.data()), length, keyText, keyLength),
                length);
      EXPECT_EQ(back, plain);
    }
  }
}

}  // namespace
