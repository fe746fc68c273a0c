// Helpers for tests of the exported functions: sentinel-filled buffers that
// show exactly which bytes a call wrote.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "QXEncodeCli.h"
#include "api/dispatch.h"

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

// A single-method operation in the exports' calling convention, so that the
// exports and the wrappers below can stand in one table.
using Export = std::int32_t(QXCALL*)(std::int32_t, const char*, std::int32_t, char*, std::int32_t,
                                     const char*, std::int32_t);

// The internal decoder.
inline std::int32_t QXCALL Decode(std::int32_t method, const char* input, std::int32_t n,
                                  char* output, std::int32_t capacity, const char* key,
                                  std::int32_t keyLength) {
  return qx::QXDecode(method, input, n, output, capacity, key, keyLength);
}

// QXDecryptText on a copy of the caller's text, since it may decode in place.
inline std::int32_t QXCALL DecryptTextOnCopy(std::int32_t method, const char* input, std::int32_t n,
                                             char* output, std::int32_t capacity, const char* key,
                                             std::int32_t keyLength) {
  if (input == nullptr) {
    return QXDecryptText(method, nullptr, n, output, capacity, key, keyLength);
  }
  std::string copy(input, n < 0 ? 0 : static_cast<std::size_t>(n));
  return QXDecryptText(method, &copy[0], n, output, capacity, key, keyLength);
}

}  // namespace qxtest
