// The digest against OpenSSL's MD5 with its chaining value (and bit count)
// set to the same words after MD5_Init.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "QXEncodeCli.h"
#include "digest/digest.h"
#include "reference/compositions.h"
#include "settings/settings.h"
#include "support/random_bytes.h"

namespace {

using qxtest::Bytes;
using qxtest::RandomBytes;

Bytes Reference(const std::uint32_t initial[4], const Bytes& message, std::uint32_t low = 0,
                std::uint32_t high = 0) {
  Bytes digest(16);
  qxref::Md5From(initial, message.data(), message.size(), digest.data(), low, high);
  return digest;
}

// Method 2 through the export, as the benchmark calls it. The empty message
// still needs a pointer.
Bytes Ours(const Bytes& message) {
  Bytes digest(16);
  const char* input = message.empty() ? "" : reinterpret_cast<const char*>(message.data());
  EXPECT_EQ(QXEncode(MethodDigest, input, static_cast<std::int32_t>(message.size()),
                     reinterpret_cast<char*>(digest.data()), 16, nullptr, 0),
            16);
  return digest;
}

// Every length up to 300 crosses the padding cases (55, 56, 63, 64, 119,
// 120, ...); the longer ones run many blocks straight from the input.
TEST(DigestReference, MatchesMd5WithTheBuiltInInitialState) {
  std::mt19937 rng(1321);
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= 300; ++n) lengths.push_back(n);
  for (std::size_t n : {4096u, 5000u, 8191u, 65543u}) lengths.push_back(n);
  for (std::size_t n : lengths) {
    for (int round = 0; round < 3; ++round) {
      const Bytes message = RandomBytes(rng, n);
      Bytes theirs(16);
      qxref::DigestMethod(message.data(), n, theirs.data());
      ASSERT_EQ(Ours(message), theirs) << "length " << n;
    }
  }
}

TEST(DigestReference, MatchesMd5FromOtherInitialWords) {
  std::mt19937 rng(42);
  for (int round = 0; round < 200; ++round) {
    const std::uint32_t initial[4] = {
        static_cast<std::uint32_t>(rng()), static_cast<std::uint32_t>(rng()),
        static_cast<std::uint32_t>(rng()), static_cast<std::uint32_t>(rng())};
    const Bytes message = RandomBytes(rng, rng() % 200);
    Bytes ours(16);
    qx::ComputeDigestFrom(initial, ours.data(), message.data(),
                          static_cast<std::uint32_t>(message.size()));
    ASSERT_EQ(ours, Reference(initial, message)) << "round " << round;
  }
}

// A count already near 2^32 bits carries into the high word, and the length
// field holds both words.
TEST(DigestReference, LengthFieldCarriesIntoTheHighWord) {
  std::mt19937 rng(64);
  for (std::uint32_t high : {0u, 1u, 0x12345678u, 0xffffffffu}) {
    for (std::size_t n : {0u, 1u, 55u, 56u, 63u, 64u, 65u, 200u}) {
      const Bytes message = RandomBytes(rng, n);
      qx::DigestContext context;
      std::memcpy(context.state, qx::DigestInitialState, sizeof context.state);
      // A multiple of 512 bits, so that no byte is waiting in either buffer.
      context.count[0] = 0xfffffe00u;
      context.count[1] = high;
      qx::DigestUpdate(context, message.data(), static_cast<std::uint32_t>(n));
      Bytes ours(16);
      qx::DigestFinal(ours.data(), context);
      ASSERT_EQ(ours, Reference(qx::DigestInitialState, message, 0xfffffe00u, high))
          << "high " << high << " length " << n;
    }
  }
}

}  // namespace
