// Method 2 through the exports: 16 raw bytes of exactly inputLength bytes,
// a key that is not needed, and no way back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "QXEncodeCli.h"
#include "api/dispatch.h"
#include "api_test_support.h"
#include "digest/digest.h"

namespace {

using qxtest::Buffer;
using qxtest::Len;

// Computes the digest directly, as a vector of char so that it compares with the exports' output
// without casts.
std::vector<char> Expected(const std::string& message) {
  std::vector<char> digest(16);
  qx::ComputeDigest(reinterpret_cast<std::uint8_t*>(digest.data()),
                    reinterpret_cast<const std::uint8_t*>(message.data()),
                    static_cast<std::uint32_t>(message.size()));
  return digest;
}

// Zero bytes are data: the length decides, not a NUL.
TEST(ApiDigest, SixteenRawBytesOfExactlyTheGivenLength) {
  // The lengths given to the constructors keep the zero bytes; a bare "\0" literal would become an
  // empty string and repeat the first case.
  const std::string messages[] = {"", std::string("\0", 1), std::string("a\0b", 3), "a",
                                  std::string(200, '\0') + "tail"};
  for (const std::string& message : messages) {
    // A null key and a real one must give the same digest, and the key length of -3 must not be
    // refused either.
    for (const char* key : {static_cast<const char*>(nullptr), "ignored"}) {
      Buffer out(20);
      EXPECT_EQ(QXEncode(MethodDigest, message.data(), Len(message), out.data(), 16, key, -3), 16);
      EXPECT_EQ(std::vector<char>(out.bytes.begin(), out.bytes.begin() + 16), Expected(message));
      // The four bytes past the capacity of 16 show that no NUL follows the raw digest.
      EXPECT_TRUE(out.untouchedFrom(16));
    }
  }
  // Both calls read the same text with different lengths. If reading stopped at the NUL, both
  // would digest just "a" and the results would be equal.
  Buffer one(16), three(16);
  QXEncode(MethodDigest, "a\0b", 1, one.data(), 16, nullptr, 0);
  QXEncode(MethodDigest, "a\0b", 3, three.data(), 16, nullptr, 0);
  EXPECT_NE(one.bytes, three.bytes);
}

TEST(ApiDigest, RefusedCallsWriteNothing) {
  Buffer out(16);
  // One byte less than the digest is refused; the result is never shortened to fit.
  EXPECT_EQ(QXEncode(MethodDigest, "abc", 3, out.data(), 15, nullptr, 0), ResultError);
  EXPECT_EQ(QXEncode(MethodDigest, "abc", -1, out.data(), 16, nullptr, 0), ResultError);
  EXPECT_EQ(QXEncode(MethodDigest, nullptr, 3, out.data(), 16, nullptr, 0), ResultError);
  EXPECT_EQ(QXEncode(MethodDigest, "abc", 3, nullptr, 16, nullptr, 0), ResultError);
  EXPECT_TRUE(out.untouchedFrom(0));
}

TEST(ApiDigest, DecodingIsAnsweredAsIrreversibleBeforeAnyCheck) {
  Buffer out(16);
  EXPECT_EQ(qx::QXDecode(MethodDigest, "abc", 3, out.data(), 16, nullptr, 0), ResultIrreversible);
  // All the arguments are invalid here, yet the answer is not ResultError, so the method is looked
  // at before pointers and lengths.
  EXPECT_EQ(qx::QXDecode(MethodDigest, nullptr, -1, nullptr, 0, nullptr, 0), ResultIrreversible);
  EXPECT_TRUE(out.untouchedFrom(0));
}

TEST(ApiDigestConcurrency, ThreadsComputeDigestsIndependently) {
  constexpr int Threads = 8;
  // Filled completely before a thread starts and only read afterwards, so the threads can share it
  // without a lock. Lengths run from 100 to 359 bytes, each with its own letter, which makes a
  // mix-up between threads visible.
  std::vector<std::string> messages;
  for (int t = 0; t < Threads; ++t)
    messages.push_back(
        std::string(static_cast<std::size_t>(100 + 37 * t), static_cast<char>('a' + t)));
  // Each thread counts in its own element and the vector is never resized meanwhile, so no lock is
  // needed.
  std::vector<int> mismatches(Threads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < Threads; ++t) {
    // The index is captured by value because the loop goes on changing t while the threads run.
    threads.emplace_back([t, &messages, &mismatches] {
      const std::string& message = messages[static_cast<std::size_t>(t)];
      const std::vector<char> want = Expected(message);
      for (int round = 0; round < 500; ++round) {
        // A fresh buffer per round keeps an earlier correct digest from hiding a call that wrote
        // nothing.
        std::vector<char> out(16);
        QXEncode(MethodDigest, message.data(), Len(message), out.data(), 16, nullptr, 0);
        if (out != want) ++mismatches[static_cast<std::size_t>(t)];
      }
    });
  }
  // Joining must come first: it makes the counts final before they are read.
  for (std::thread& thread : threads) thread.join();
  for (int count : mismatches) EXPECT_EQ(count, 0);
}

}  // namespace
