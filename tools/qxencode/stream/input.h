// The input, read with read(2) into the readers' own buffers, which are
// wiped when released: no stdio buffer is left holding passwords. On a
// terminal each read gives a line, and a read of nothing (Ctrl-D at the
// start of a line) ends the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qxencode {

class Input {
 public:
  Input() = default;  // standard input
  ~Input();
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;

  // Opens path ("" or "-": standard input); error names no path.
  bool Open(const std::string& path, std::string& error);
  int fd() const { return fd_; }
  // The size of a regular file, 0 for a pipe or a terminal.
  std::uint64_t Size() const;
  bool Terminal() const;

 private:
  int fd_ = 0;
  bool owned_ = false;
};

// Up to n bytes into p: 0 at the end, -1 on an error (errno), EINTR retried.
long ReadSome(int fd, char* p, std::size_t n);

}  // namespace qxencode
