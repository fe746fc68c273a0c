// Method 6 against a composition written here from independent parts:
// OpenSSL's MD5 started from DigestInitialState, AES-256-CBC and ECB from EVP,
// EVP's Base64, and the key stretch and mask written out again.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/md5.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "QXEncodeCli.h"
#include "api/dispatch.h"
#include "settings/settings.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Digest(const std::uint8_t* data, std::size_t n) {
  MD5_CTX ctx;
  MD5_Init(&ctx);
  ctx.A = qx::DigestInitialState[0];
  ctx.B = qx::DigestInitialState[1];
  ctx.C = qx::DigestInitialState[2];
  ctx.D = qx::DigestInitialState[3];
  MD5_Update(&ctx, data, n);
  Bytes out(16);
  MD5_Final(out.data(), &ctx);
  return out;
}

// The 16-byte digest the key gives, by the key rules of method 6.
Bytes KeyDigest(const std::string& key, std::int32_t keyLength) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(key.data());
  if (keyLength >= 32) return Digest(bytes, static_cast<std::size_t>(keyLength));
  const std::size_t k = std::strlen(key.c_str());
  if (k >= 32) return Digest(bytes, k);
  Bytes s(bytes, bytes + k);
  while (s.size() < 32) {
    const std::size_t t = s.size() - k;
    const std::uint8_t c = k == 0 ? 0 : bytes[t % k];
    s.push_back(qx::StretchAlphabet[c % 28]);
  }
  return Digest(s.data(), 32);
}

Bytes Cipher(const EVP_CIPHER* type, const Bytes& key, const std::uint8_t* iv, const Bytes& in,
             bool encrypt) {
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                      EVP_CIPHER_CTX_free);
  EVP_CipherInit_ex(ctx.get(), type, nullptr, key.data(), iv, encrypt ? 1 : 0);
  EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
  Bytes out(in.size() + 16);
  int n = 0;
  EVP_CipherUpdate(ctx.get(), out.data(), &n, in.data(), static_cast<int>(in.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string Composed(const Bytes& plain, const std::string& key, std::int32_t keyLength) {
  const Bytes d = KeyDigest(key, keyLength);
  Bytes k(32);
  for (std::size_t i = 0; i < 32; ++i) k[i] = static_cast<std::uint8_t>(d[i % 16] ^ qx::KeyMask[i]);

  Bytes data = plain;
  if (data.size() < 16) data.resize(16, 0);
  const std::size_t whole = data.size() / 16 * 16;
  Bytes out = Cipher(EVP_aes_256_cbc(), k, d.data(),
                     Bytes(data.begin(), data.begin() + static_cast<long>(whole)), true);
  if (whole < data.size()) {
    const Bytes last = whole == 0 ? d : Bytes(out.end() - 16, out.end());
    const Bytes stream = Cipher(EVP_aes_256_ecb(), k, nullptr, last, true);
    for (std::size_t i = whole; i < data.size(); ++i) {
      out.push_back(static_cast<std::uint8_t>(data[i] ^ stream[i - whole]));
    }
  }
  std::string text(4 * ((out.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), out.data(),
                                static_cast<int>(out.size()));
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

      const std::string expected = Composed(plain, key, keyLength);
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
