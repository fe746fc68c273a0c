// Buffers filled with a sentinel, so that a test sees exactly which bytes a
// call wrote; guard bytes past the capacity show a write beyond it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace qxtest {

constexpr char Sentinel = '\xA5';

inline std::int32_t Len(const std::string& s) { return static_cast<std::int32_t>(s.size()); }

struct Buffer {
  // capacity bytes of sentinel, then `guard` more.
  explicit Buffer(std::size_t capacity, std::size_t guard = 0)
      : capacityBytes(capacity), bytes(capacity + guard, Sentinel) {}
  // Starts with `text`; the rest keeps the sentinel.
  Buffer(const std::string& text, std::size_t capacity, std::size_t guard = 0)
      : Buffer(capacity, guard) {
    std::memcpy(bytes.data(), text.data(), text.size());
  }
  char* data() { return bytes.data(); }
  const char* begin() const { return bytes.data(); }
  std::int32_t capacity() const { return static_cast<std::int32_t>(capacityBytes); }
  // The first n bytes as a string.
  std::string head(std::size_t n) const { return std::string(bytes.data(), n); }
  // True when every byte from position `from` on, the guard included, still
  // holds the sentinel.
  bool untouchedFrom(std::size_t from) const {
    for (std::size_t i = from; i < bytes.size(); ++i) {
      if (bytes[i] != Sentinel) return false;
    }
    return true;
  }
  bool GuardIntact() const { return untouchedFrom(capacityBytes); }

  std::size_t capacityBytes;
  std::vector<char> bytes;
};

}  // namespace qxtest
