// A host that forks while its other threads convert (a Python pool, a
// pre-forking server) must get working Hs conversions in the child: no lock
// or other state of a call caught mid-way by the fork may stay behind.
#include <gtest/gtest.h>

#if !defined(_WIN32)

#  include <signal.h>
#  include <sys/types.h>
#  include <sys/wait.h>
#  include <unistd.h>

#  include <atomic>
#  include <chrono>
#  include <cstdint>
#  include <cstring>
#  include <string>
#  include <thread>
#  include <vector>

#  include "QXEncodeCli.h"

#  if defined(__has_include)
#    if __has_include(<valgrind/valgrind.h>)
#      include <valgrind/valgrind.h>
#    endif
#  endif
#  ifndef RUNNING_ON_VALGRIND
#    define RUNNING_ON_VALGRIND 0
#  endif

namespace {

const char Stored[] = "cGFzc3dvcmQ=";  // "password" in Base64
const std::uint32_t Pair[2] = {0x01234567u, 0x89abcdefu};

std::int32_t Convert(char out[QX_HS_FORM_BYTES]) {
  return QX2HsReEncodeExt(Stored, 12, out, QX_HS_FORM_BYTES, MethodBase64, nullptr, 0, Pair);
}

TEST(HsFork, ChildrenForkedWhileThreadsConvertCanConvert) {
  // Memcheck runs the threads one at a time and gives each child its own
  // leak check and exit status: the fork then proves nothing and takes minutes.
  if (RUNNING_ON_VALGRIND) GTEST_SKIP() << "under valgrind";
  char expected[QX_HS_FORM_BYTES];
  ASSERT_EQ(Convert(expected), 8);

  std::atomic<bool> stop{false};
  std::atomic<int> started{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      char out[QX_HS_FORM_BYTES];
      Convert(out);
      started.fetch_add(1);
      while (!stop.load()) Convert(out);
    });
  }
  while (started.load() < 4) std::this_thread::yield();

  // Forked one after another while the threads run; each child converts once
  // and a hung one is ended by the alarm rather than hanging the test.
  constexpr int Children = 60;
  std::vector<pid_t> children;
  for (int i = 0; i < Children; ++i) {
    const pid_t pid = fork();
    if (pid == 0) {
      alarm(20);
      char out[QX_HS_FORM_BYTES];
      const bool same = Convert(out) == 8 && std::memcmp(out, expected, sizeof out) == 0;
      _exit(same ? 0 : 1);
    }
    if (pid < 0) break;
    children.push_back(pid);
    // The threads get back into their calls before the next fork.
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  stop.store(true);
  for (std::thread& t : threads) t.join();
  ASSERT_EQ(children.size(), static_cast<std::size_t>(Children)) << "fork failed";

  int hung = 0;
  int wrong = 0;
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) {
      ++hung;
    } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      ++wrong;
    }
  }
  EXPECT_EQ(hung, 0) << "of " << Children << " children";
  EXPECT_EQ(wrong, 0) << "of " << Children << " children";
}

}  // namespace

#endif
