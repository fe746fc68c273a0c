// Argon2Pool: hashes and checks in worker processes, called from many
// threads at once, with the same results and reasons as on the thread; a
// lost worker is a Fatal result for every call from then on.
#include "core/argon2_pool.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/argon2.h"

namespace qxencode {
namespace {

const Argon2Params kSmall{64, 1, 1};
const Argon2Limits kLimits;

Result Check(const std::string& s, const Argon2Pool* pool, const std::string& pw) {
  return Argon2Verify(s.data(), s.size(), kLimits, pool, pw.data(), pw.size());
}

TEST(ToolArgon2Pool, ManyThreadsFewProcesses) {
  Argon2Pool pool;
  std::string error;
  // A total that lets two small hashes run at once: the third waits.
  ASSERT_TRUE(pool.Start(3, 128, error)) << error;
  constexpr std::size_t kThreads = 6, kEach = 5;
  std::vector<std::string> strings(kThreads * kEach);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (std::size_t i = 0; i < kEach; ++i) {
        const std::string pw = "pw-" + std::to_string(t * kEach + i);
        std::string& s = strings[t * kEach + i];
        const Result made = Argon2Hash(kSmall, &pool, pw.data(), pw.size(), s);
        EXPECT_TRUE(made.ok()) << made.reason();
        const Result proven = Argon2Prove(s, kSmall, &pool, pw.data(), pw.size());
        EXPECT_TRUE(proven.ok()) << proven.reason();
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (std::size_t k = 0; k < strings.size(); ++k) {
    const std::string pw = "pw-" + std::to_string(k);
    EXPECT_TRUE(Check(strings[k], nullptr, pw).ok()) << k;
    EXPECT_TRUE(Check(strings[k], &pool, pw).ok()) << k;
    const Result other = Check(strings[k], &pool, "pw");
    EXPECT_TRUE(other.refused());
    EXPECT_EQ(other.reason(), "does not match");
  }
  // The empty password, and refusals with their reasons.
  std::string out;
  ASSERT_TRUE(Argon2Hash(kSmall, &pool, "", 0, out).ok());
  EXPECT_TRUE(Check(out, &pool, "").ok());
  std::string none;
  const Result range = Argon2Hash({4, 1, 1}, &pool, "pw", 2, none);
  EXPECT_EQ(range.reason(), "Argon2id parameters out of range");
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(Check("$argon2id$v=19$m=64", &pool, "pw").reason(), "not an Argon2id string");
}

// The processes whose parent is this one, from /proc.
std::vector<pid_t> Children() {
  std::vector<pid_t> found;
  DIR* proc = opendir("/proc");
  while (dirent* e = proc == nullptr ? nullptr : readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
    if (pid <= 0) continue;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // "pid (name) state ppid ...": the name may hold spaces, not ')'.
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent == getpid()) found.push_back(pid);
  }
  if (proc != nullptr) closedir(proc);
  return found;
}

TEST(ToolArgon2Pool, ALostWorkerIsFatalFromThenOn) {
  const std::vector<pid_t> before = Children();
  Argon2Pool pool;
  std::string error;
  ASSERT_TRUE(pool.Start(1, kArgon2DefaultTotalKib, error)) << error;
  std::string s;
  ASSERT_TRUE(Argon2Hash(kSmall, &pool, "pw", 2, s).ok());
  std::vector<pid_t> workers;
  for (pid_t p : Children()) {
    if (std::find(before.begin(), before.end(), p) == before.end()) workers.push_back(p);
  }
  ASSERT_EQ(workers.size(), 1u);
  ASSERT_EQ(kill(workers[0], SIGKILL), 0);
  for (int call = 0; call < 2; ++call) {
    std::string more;
    const Result lost = Argon2Hash(kSmall, &pool, "pw", 2, more);
    EXPECT_TRUE(lost.fatal()) << call << ": " << lost.reason();
    EXPECT_NE(lost.reason().find("an Argon2id worker process was lost"), std::string::npos)
        << lost.reason();
    EXPECT_TRUE(Check(s, &pool, "pw").fatal()) << call;
  }
}

}  // namespace
}  // namespace qxencode
