// Byte runs as lower-case hex text and back, for known answers and messages.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qxtest {

inline std::string Hex(const void* bytes, std::size_t n) {
  static const char digits[] = "0123456789abcdef";
  const auto* b = static_cast<const std::uint8_t*>(bytes);
  std::string s;
  s.reserve(2 * n);
  for (std::size_t i = 0; i < n; ++i) {
    s += digits[b[i] >> 4];
    s += digits[b[i] & 0x0F];
  }
  return s;
}

// Pairs of hex digits; a trailing odd digit is ignored.
inline std::vector<std::uint8_t> FromHex(const std::string& hex) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// The first N bytes of a hex text, as a block.
template <std::size_t N>
std::array<std::uint8_t, N> BlockFromHex(const std::string& hex) {
  const std::vector<std::uint8_t> bytes = FromHex(hex);
  std::array<std::uint8_t, N> block{};
  for (std::size_t i = 0; i < N && i < bytes.size(); ++i) block[i] = bytes[i];
  return block;
}

}  // namespace qxtest
