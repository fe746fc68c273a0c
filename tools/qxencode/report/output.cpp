#include "report/output.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace qxencode {

namespace {
std::atomic<bool> failed{false};
}

bool WriteAll(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t put = write(fd, p, n);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    p += put;
    n -= static_cast<std::size_t>(put);
  }
  return true;
}

bool WriteOut(std::string_view text) {
  if (WriteAll(STDOUT_FILENO, text.data(), text.size())) return true;
  NoteWriteFailed();
  return false;
}

bool AnyWriteFailed() { return failed.load(); }
void NoteWriteFailed() { failed.store(true); }

}  // namespace qxencode
