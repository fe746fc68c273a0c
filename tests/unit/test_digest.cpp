// The digest's structure: RFC 1321's answers from RFC 1321's initial words,
// input split in any way, the 64-bit bit count, and the wiped context.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "digest/digest.h"
#include "settings/settings.h"
#include "support/hex.h"

namespace {

// Checks the digest routines at two levels. The one-shot calls take a whole message, with either
// the built-in initial words or ones passed in. The stepwise cases load a context by hand, state
// words first and both count words set, then call DigestUpdate and, where a digest is wanted,
// DigestFinal. Since no init call does that loading here, a case that skipped it would start from
// indeterminate words.
constexpr std::uint32_t Rfc1321Initial[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};

using qxtest::Hex;

const std::uint8_t* Data(const std::string& s) {
  return reinterpret_cast<const std::uint8_t*>(s.data());
}

// RFC 1321 appendix A.5, the test suite.
TEST(Digest, Rfc1321SuiteFromRfc1321InitialWords) {
  struct Vector {
    const char* message;
    const char* digest;
  };
  const Vector suite[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"1234567890123456789012345678901234567890123456789012345678901234567890123456789"
       "0",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const Vector& v : suite) {
    const std::string message = v.message;
    std::uint8_t out[20];
    // The sentinel fills four bytes beyond the digest, so a write past byte 15 shows up in the
    // second check.
    std::memset(out, 0xa5, sizeof out);
    qx::ComputeDigestFrom(Rfc1321Initial, out, Data(message),
                          static_cast<std::uint32_t>(message.size()));
    EXPECT_EQ(Hex(out, 16), v.digest) << '"' << message << '"';
    EXPECT_EQ(Hex(out + 16, 4), "a5a5a5a5") << "exactly 16 bytes";
  }
}

TEST(Digest, BuiltInInitialStateTakesThePlaceOfRfc1321s) {
  std::uint8_t ours[16], standard[16];
  qx::ComputeDigest(ours, nullptr, 0);
  qx::ComputeDigestFrom(Rfc1321Initial, standard, nullptr, 0);
  EXPECT_NE(Hex(ours, 16), Hex(standard, 16));
  // Each word is compared separately, because a single differing word would already make the two
  // digests differ.
  for (int i = 0; i < 4; ++i) EXPECT_NE(qx::DigestInitialState[i], Rfc1321Initial[i]);
}

// Pieces that straddle, fill or skip the 64-byte buffer give the digest of
// the whole.
TEST(Digest, AnySplitOfTheInputGivesTheSameDigest) {
  std::mt19937 rng(3);
  std::vector<std::uint8_t> message(300);
  for (auto& b : message) b = static_cast<std::uint8_t>(rng());
  std::uint8_t whole[16];
  qx::ComputeDigest(whole, message.data(), 300);
  for (int round = 0; round < 300; ++round) {
    qx::DigestContext context;
    std::memcpy(context.state, qx::DigestInitialState, sizeof context.state);
    context.count[0] = context.count[1] = 0;
    std::uint32_t at = 0;
    while (at < 300) {
      // Pieces run from 0 to 139 bytes, so one may be empty, stay within a block or span more than
      // two. The minimum clamps the last piece to what remains, and an empty piece merely repeats
      // the loop.
      const std::uint32_t piece =
          std::min<std::uint32_t>(300 - at, static_cast<std::uint32_t>(rng() % 140));
      qx::DigestUpdate(context, message.data() + at, piece);
      at += piece;
    }
    std::uint8_t pieces[16];
    qx::DigestFinal(pieces, context);
    ASSERT_EQ(Hex(pieces, 16), Hex(whole, 16)) << "round " << round;
  }
}

// The bit count carries into its high word; the high word also takes the
// top bits of length * 8.
TEST(Digest, BitCountIsExactTo64Bits) {
  struct Case {
    std::uint32_t low, high, length;
    std::uint32_t wantLow, wantHigh;
  };
  // 64 bytes are 512 bits, or 0x200, and 0xfffffe00 + 0x200 wraps to 0 with a carry of 1. 100
  // bytes are 0x320 bits, leaving 0x120 and raising 7 to 8. In the third row the carry wraps the
  // high word too. Every starting count is a multiple of 512 bits, so it implies no partly filled
  // block.
  const Case cases[] = {
      {0xfffffe00u, 0, 64, 0, 1},
      {0xfffffe00u, 7, 100, 0x120, 8},
      {0xffffffffu - 511, 0xffffffffu, 64, 0, 0},
      {0, 0, 3, 24, 0},
  };
  std::vector<std::uint8_t> message(100, 0x61);
  for (const Case& c : cases) {
    qx::DigestContext context;
    std::memcpy(context.state, qx::DigestInitialState, sizeof context.state);
    context.count[0] = c.low;
    context.count[1] = c.high;
    qx::DigestUpdate(context, message.data(), c.length);
    EXPECT_EQ(context.count[0], c.wantLow);
    EXPECT_EQ(context.count[1], c.wantHigh);
  }
}

TEST(Digest, FinalWipesTheWholeContext) {
  // 55 is the longest message whose 0x80 byte and 8-byte bit count still fit one block (55 + 1 + 8
  // = 64); 64 fills a block exactly, and 100 leaves 36 bytes over.
  for (std::uint32_t length : {0u, 5u, 55u, 64u, 100u}) {
    std::vector<std::uint8_t> message(length, 0xff);
    qx::DigestContext context;
    // Filling comes before the state and counts are set, so bytes the message never reaches start
    // nonzero and can pass the zero check only if DigestFinal clears them.
    std::memset(&context, 0x5c, sizeof context);
    std::memcpy(context.state, qx::DigestInitialState, sizeof context.state);
    context.count[0] = context.count[1] = 0;
    qx::DigestUpdate(context, message.data(), length);
    std::uint8_t out[16];
    qx::DigestFinal(out, context);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&context);
    for (std::size_t i = 0; i < sizeof context; ++i) {
      ASSERT_EQ(bytes[i], 0) << "length " << length << " byte " << i;
    }
  }
}

}  // namespace
