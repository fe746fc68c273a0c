// Base64 against OpenSSL's EVP_EncodeBlock / EVP_DecodeBlock.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>
#include <vector>

#include "codec/base64.h"

namespace {

TEST(Base64Reference, EncodeMatchesEvpEncodeBlock) {
  std::mt19937 rng(20261222);
  for (int length = 0; length <= 300; ++length) {
    for (int round = 0; round < 4; ++round) {
      std::vector<std::uint8_t> in(static_cast<std::size_t>(length));
      for (auto& b : in) b = static_cast<std::uint8_t>(rng());
      const std::size_t textLength = 4 * ((in.size() + 2) / 3);
      std::vector<std::uint8_t> ours(textLength + 1, 0xEE), theirs(textLength + 1, 0xEE);
      const int r = qx::Base64Encode(in.data(), length, ours.data());
      const int t = EVP_EncodeBlock(theirs.data(), in.data(), length);
      ASSERT_EQ(r, t) << "length " << length;
      ASSERT_EQ(ours, theirs) << "length " << length;
    }
  }
}

// For well-formed text the lenient decoder agrees with a strict one.
TEST(Base64Reference, DecodeOfWellFormedTextMatchesEvp) {
  std::mt19937 rng(7);
  for (int length = 1; length <= 300; ++length) {
    std::vector<std::uint8_t> in(static_cast<std::size_t>(length));
    for (auto& b : in) b = static_cast<std::uint8_t>(rng());
    std::vector<std::uint8_t> text(4 * ((in.size() + 2) / 3) + 1);
    const int n = EVP_EncodeBlock(text.data(), in.data(), length);
    std::vector<std::uint8_t> ours(in.size() + 3, 0xEE);
    ASSERT_EQ(qx::Base64Decode(text.data(), n, ours.data()), length);
    ASSERT_TRUE(std::equal(in.begin(), in.end(), ours.begin())) << "length " << length;
    ASSERT_EQ(ours[in.size()], 0);
  }
}

}  // namespace
