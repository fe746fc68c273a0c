// Argon2Pool: hashes and checks in worker processes, called from many
// threads at once, with the same results and reasons as on the thread.
#include "core/argon2_pool.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/argon2.h"

namespace qxencode {
namespace {

// Starts one pool with a count of 3 and lets six threads hash and prove five passwords each
// through it. After the threads are joined, the main thread verifies every string both with the
// pool and without it, then checks the reasons given for wrong passwords, other parameters and
// malformed input. The pool has to be started before its address is handed out.
TEST(ToolArgon2Pool, ManyThreadsFewProcesses) {
  Argon2Pool pool;
  std::string error;
  ASSERT_TRUE(pool.Start(3, error)) << error;
  const Argon2Params small{64, 1, 1};
  constexpr std::size_t kThreads = 6, kEach = 5;
  // Sized before any thread starts, so the references into it stay valid. Each thread writes only
  // its own slots: thread 2 at i = 3 uses 2 * 5 + 3 = 13.
  std::vector<std::string> strings(kThreads * kEach);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < kThreads; ++t) {
    // t is copied because the loop goes on changing it; the rest is captured by reference and must
    // outlive the threads.
    threads.emplace_back([&, t] {
      for (std::size_t i = 0; i < kEach; ++i) {
        const std::string pw = "pw-" + std::to_string(t * kEach + i);
        std::string why;
        std::string& s = strings[t * kEach + i];
        EXPECT_TRUE(Argon2Hash(small, &pool, pw.data(), pw.size(), s, why)) << why;
        EXPECT_TRUE(Argon2Prove(s, small, &pool, pw.data(), pw.size(), why)) << why;
      }
    });
  }
  // The strings may be read only after every join.
  for (std::thread& t : threads) t.join();
  for (std::size_t k = 0; k < strings.size(); ++k) {
    const std::string pw = "pw-" + std::to_string(k);
    std::string why;
    EXPECT_TRUE(
        Argon2Verify(strings[k].data(), strings[k].size(), nullptr, pw.data(), pw.size(), why))
        << k << ": " << why;
    EXPECT_TRUE(
        Argon2Verify(strings[k].data(), strings[k].size(), &pool, pw.data(), pw.size(), why));
    EXPECT_FALSE(Argon2Verify(strings[k].data(), strings[k].size(), &pool, "pw", 2, why));
    EXPECT_EQ(why, "does not match");
    EXPECT_FALSE(Argon2Prove(strings[k], small, &pool, "pw", 2, why));
    EXPECT_NE(why.find("does not verify against its plaintext"), std::string::npos) << why;
    // The password is right here, so the refusal must come from 128 differing from the 64 used for
    // hashing.
    EXPECT_FALSE(Argon2Prove(strings[k], {128, 1, 1}, &pool, pw.data(), pw.size(), why));
    EXPECT_NE(why.find("parameters"), std::string::npos) << why;
  }
  // The empty password, and a refusal with its reason.
  std::string out, why;
  ASSERT_TRUE(Argon2Hash(small, &pool, "", 0, out, why)) << why;
  EXPECT_TRUE(Argon2Verify(out.data(), out.size(), &pool, "", 0, why)) << why;
  // Emptied so that the later check shows the refused hash left nothing in out.
  out.clear();
  EXPECT_FALSE(Argon2Hash({4, 1, 1}, &pool, "pw", 2, out, why));
  EXPECT_EQ(why, "Argon2id parameters out of range");
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(Argon2Verify("$argon2id$v=19$m=64", 19, &pool, "pw", 2, why));
  EXPECT_EQ(why, "not an Argon2id string");
}

}  // namespace
}  // namespace qxencode
