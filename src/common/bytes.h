// Explicit byte order: words are read and written through these, never by
// casting pointers.
#pragma once

#include <cstdint>

namespace qx {

inline std::uint32_t Load32Le(const std::uint8_t* p) noexcept {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

inline void Store32Le(std::uint8_t* p, std::uint32_t v) noexcept {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}

inline std::uint32_t Rotl32(std::uint32_t v, unsigned n) noexcept {
  n &= 31u;
  return n == 0 ? v : (v << n) | (v >> (32u - n));
}

}  // namespace qx
