#include "db/commit_hook.h"

#ifdef QXENCODE_TEST_HOOKS
#  include <csignal>
#  include <cstdlib>

namespace qxencode {

void CommitSent() {
  // Read once: a test run names the commit to die at.
  static long at = [] {
    const char* v = std::getenv("QXENCODE_TEST_KILL_AT_COMMIT");
    return v == nullptr ? 0L : std::strtol(v, nullptr, 10);
  }();
  static long seen = 0;
  if (at > 0 && ++seen == at) std::raise(SIGKILL);
}

}  // namespace qxencode
#endif
