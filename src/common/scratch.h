// The per-call heap scratch copy: zero-filled on allocation, wiped and
// released on every exit path.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qx {

class ScratchBuffer {
 public:
  // Obtains size bytes, all zero; data() is null when none can be had.
  explicit ScratchBuffer(std::size_t size) noexcept;
  ~ScratchBuffer();
  ScratchBuffer(const ScratchBuffer&) = delete;
  ScratchBuffer& operator=(const ScratchBuffer&) = delete;

  std::uint8_t* data() const noexcept { return data_; }
  std::size_t size() const noexcept { return size_; }

 private:
  std::uint8_t* data_;
  std::size_t size_;
};

}  // namespace qx
