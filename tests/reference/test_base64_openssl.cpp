// Base64 through the exports against the composition of EVP_EncodeBlock and
// EVP_DecodeBlock.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "QXEncodeCli.h"
#include "reference/compositions.h"

namespace {

// Encodes random inputs of 1 to 300 bytes through QXEncode and qxref::Base64Encode and requires
// equal counts and buffers, then decodes the reference's text through QXDecrypt and
// qxref::Base64Decode and requires the original bytes back. Each test seeds its own generator with
// a constant, so a failing input comes up again on the next run. The output buffers start as 0xEE,
// so a missing or stray write shows up as a difference.
TEST(Base64Reference, EncodeMatchesEvpEncodeBlock) {
  std::mt19937 rng(20261222);
  for (int length = 1; length <= 300; ++length) {
    for (int round = 0; round < 4; ++round) {
      std::vector<std::uint8_t> in(static_cast<std::size_t>(length));
      for (auto& b : in) b = static_cast<std::uint8_t>(rng());
      // Each started group of three bytes gives four characters: 3 bytes give 4 * (5 / 3) = 4, and
      // 4 bytes give 4 * (6 / 3) = 8.
      const std::size_t textLength = 4 * ((in.size() + 2) / 3);
      std::vector<std::uint8_t> ours(textLength + 2, 0xEE), theirs(textLength + 2, 0xEE);
      const int r = QXEncode(MethodBase64, reinterpret_cast<const char*>(in.data()), length,
                             reinterpret_cast<char*>(ours.data()),
                             static_cast<std::int32_t>(textLength + 1), nullptr, 0);
      const int t = qxref::Base64Encode(in.data(), length, theirs.data());
      ASSERT_EQ(r, t) << "length " << length;
      // Whole vectors are compared, so the NUL and the 0xEE byte just past the stated capacity
      // must match too.
      ASSERT_EQ(ours, theirs) << "length " << length;
    }
  }
}

// For well-formed text the lenient decoder agrees with a strict one, the
// count and the NUL after the bytes included.
TEST(Base64Reference, DecodeOfWellFormedTextMatchesEvpDecodeBlock) {
  std::mt19937 rng(7);
  for (int length = 1; length <= 300; ++length) {
    std::vector<std::uint8_t> in(static_cast<std::size_t>(length));
    for (auto& b : in) b = static_cast<std::uint8_t>(rng());
    std::vector<std::uint8_t> text(4 * ((in.size() + 2) / 3) + 1);
    const int n = qxref::Base64Encode(in.data(), length, text.data());
    // EVP_DecodeBlock writes whole groups, padding included.
    std::vector<std::uint8_t> ours(in.size() + 3, 0xEE), theirs(in.size() + 3, 0xEE);
    const int t = qxref::Base64Decode(text.data(), n, theirs.data());
    ASSERT_EQ(t, length);
    ASSERT_EQ(QXDecrypt(MethodBase64, reinterpret_cast<const char*>(text.data()), n,
                        reinterpret_cast<char*>(ours.data()),
                        static_cast<std::int32_t>(ours.size()), nullptr, 0),
              t);
    // Comparison stops at the NUL because the bytes after it may differ: for a padded last group
    // EVP_DecodeBlock also writes zeros in place of the padding.
    ASSERT_TRUE(std::equal(theirs.begin(), theirs.begin() + t + 1, ours.begin()))
        << "length " << length;
    ASSERT_TRUE(std::equal(in.begin(), in.end(), ours.begin())) << "length " << length;
  }
}

}  // namespace
