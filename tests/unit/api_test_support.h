// Helpers for tests of the exported functions: sentinel-filled buffers that
// show exactly which bytes a call wrote.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "QXEncodeCli.h"

namespace qxtest {

constexpr char Sentinel = '\xA5';

struct Buffer {
  explicit Buffer(std::size_t size) : bytes(size, Sentinel) {}
  char* data() { return bytes.data(); }
  std::int32_t capacity() const { return static_cast<std::int32_t>(bytes.size()); }
  // The first n bytes as a string.
  std::string head(std::size_t n) const { return std::string(bytes.data(), n); }
  // True when every byte from position `from` on still holds the sentinel.
  bool untouchedFrom(std::size_t from) const {
    for (std::size_t i = from; i < bytes.size(); ++i) {
      if (bytes[i] != Sentinel) return false;
    }
    return true;
  }
  std::vector<char> bytes;
};

inline std::int32_t Len(const std::string& s) { return static_cast<std::int32_t>(s.size()); }

}  // namespace qxtest
