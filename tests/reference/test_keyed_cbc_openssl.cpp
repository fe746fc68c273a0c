// Method 6 against the composition of independent parts: OpenSSL's MD5
// started from DigestInitialState, AES-256-CBC from EVP, EVP's Base64, and
// the key stretch and mask written out again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "QXEncodeCli.h"
#include "api/dispatch.h"
#include "reference/compositions.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The composition's text for the plaintext under key and keyLength.
std::string Composed(qxref::EvpAes& evp, const Bytes& plain, const std::string& key,
                     std::int32_t keyLength) {
  Bytes work(std::max<std::size_t>(plain.size(), 16));
  std::string text(4 * ((work.size() + 2) / 3) + 1, '\0');
  const int n = evp.Method6(plain.data(), static_cast<int>(plain.size()),
                            reinterpret_cast<const unsigned char*>(key.c_str()), keyLength,
                            work.data(), reinterpret_cast<unsigned char*>(text.data()));
  text.resize(static_cast<std::size_t>(n));
  return text;
}

std::string RandomText(std::mt19937& rng, std::size_t n, bool printable) {
  std::string s(n, ' ');
  for (char& c : s) {
    c = printable ? static_cast<char>(' ' + rng() % 95) : static_cast<char>(1 + rng() % 255);
  }
  return s;
}

TEST(KeyedCbcReference, MatchesTheCompositionForEveryKeyLength) {
  std::mt19937 rng(6);
  qxref::EvpAes evp;
  ASSERT_TRUE(evp.Ok());
  for (std::int32_t keyLength = 0; keyLength <= 40; ++keyLength) {
    for (int round = 0; round < 12; ++round) {
      // Counted keys are any bytes; texts run to their NUL, which may lie
      // before or well after keyLength.
      const std::string key = keyLength >= 32
                                  ? RandomText(rng, static_cast<std::size_t>(keyLength), false)
                                  : RandomText(rng, rng() % 46, true);
      const std::string plainText = RandomText(rng, 1 + rng() % 60, false);
      const Bytes plain(plainText.begin(), plainText.end());
      SCOPED_TRACE(testing::Message() << "keyLength " << keyLength << " key size " << key.size()
                                      << " plaintext " << plain.size());

      const std::string expected = Composed(evp, plain, key, keyLength);
      std::string out(expected.size() + 1, '\x5a');
      ASSERT_EQ(QXEncode(MethodKeyedCbc, plainText.data(), static_cast<std::int32_t>(plain.size()),
                         out.data(), static_cast<std::int32_t>(out.size()), key.c_str(), keyLength),
                static_cast<std::int32_t>(expected.size()));
      EXPECT_EQ(out.substr(0, expected.size()), expected);
      EXPECT_EQ(out.back(), '\0');

      // Decoding drops nothing but the zero extension of a short plaintext.
      const std::size_t d = std::max<std::size_t>(plain.size(), 16);
      std::string back(d + 3, '\x5a');
      EXPECT_EQ(
          qx::QXDecode(MethodKeyedCbc, expected.data(), static_cast<std::int32_t>(expected.size()),
                       back.data(), static_cast<std::int32_t>(back.size()), key.c_str(), keyLength),
          static_cast<std::int32_t>(plain.size()));
      EXPECT_EQ(back.substr(0, plain.size()), plainText);
      EXPECT_EQ(back.substr(plain.size()), std::string(d + 1 - plain.size(), '\0') + "\x5a\x5a");
    }
  }
}

}  // namespace
