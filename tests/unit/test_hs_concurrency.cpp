// Hs conversions running at once under different key pairs must each give
// the form a lone call gives: were the key schedule shared between calls,
// the key setups would interleave and the forms come out wrong (and the
// thread sanitizer would report the race).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "QXEncodeCli.h"

namespace {

struct Job {
  std::string stored;  // Base64 text of the password
  std::uint32_t pair[2];
};

std::string Convert(const Job& job) {
  char out[25];
  const int32_t r =
      QX2HsReEncodeExt(job.stored.data(), static_cast<int32_t>(job.stored.size()), out,
                       static_cast<int32_t>(sizeof out), MethodBase64, nullptr, 0, job.pair);
  return r < 0 ? std::string("failed") : std::string(out, sizeof out);
}

TEST(HsReEncodeConcurrency, SimultaneousConversionsUnderDifferentPairsGiveTheLoneForms) {
  // "password", "letmein!", "hunter22", "12345678" in Base64.
  const std::vector<Job> jobs = {{"cGFzc3dvcmQ=", {0x1f3a5c7e, 0x9b2d4e60}},
                                 {"bGV0bWVpbiE=", {0x9b2d4e60, 0x1f3a5c7e}},
                                 {"aHVudGVyMjI=", {0x00000000, 0xffffffff}},
                                 {"MTIzNDU2Nzg=", {0xcafef00d, 0x01234567}}};
  std::vector<std::string> lone;
  for (const Job& job : jobs) lone.push_back(Convert(job));

  constexpr int Rounds = 200;
  std::vector<int> mismatches(jobs.size(), 0);
  std::atomic<int> waiting{static_cast<int>(jobs.size())};
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    threads.emplace_back([&, i] {
      waiting.fetch_sub(1);
      while (waiting.load() > 0) std::this_thread::yield();
      for (int round = 0; round < Rounds; ++round) {
        if (Convert(jobs[i]) != lone[i]) ++mismatches[i];
      }
    });
  }
  for (std::thread& t : threads) t.join();

  for (std::size_t i = 0; i < jobs.size(); ++i) {
    EXPECT_EQ(mismatches[i], 0) << "job " << i << " of " << Rounds << " conversions";
  }
}

}  // namespace
