/*
 * Wraps a descriptor, standard input unless Open replaces it, whose bytes ReadSome fetches
 * straight into the caller's buffer.
 */
#include "stream/input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qxencode {

Input::~Input() {
  // Standard input was not opened here, so it stays open.
  if (owned_) close(fd_);
}

bool Input::Open(const std::string& path, std::string& error) {
  if (path.empty() || path == "-") return true;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = std::string("--input: cannot open the file: ") + std::strerror(errno);
    return false;
  }
  fd_ = fd;
  owned_ = true;
  return true;
}

std::uint64_t Input::Size() const {
  struct stat st {};
  // A failed fstat also gives 0, the size of an input whose length is unknown.
  if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return static_cast<std::uint64_t>(st.st_size);
}

bool Input::Terminal() const { return isatty(fd_) != 0; }

long ReadSome(int fd, char* p, std::size_t n) {
  for (;;) {
    const ssize_t got = read(fd, p, n);
    // A short read is returned as it is, not topped up to n.
    if (got >= 0 || errno != EINTR) return static_cast<long>(got);
  }
}

}  // namespace qxencode
