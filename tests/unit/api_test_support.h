// Helpers for tests of the exported functions: the exports and the internal
// decoder in one calling convention, over sentinel-filled buffers
// (support/buffer.h) that show exactly which bytes a call wrote.
#pragma once

#include <cstdint>
#include <string>

#include "QXEncodeCli.h"
#include "api/dispatch.h"
#include "support/buffer.h"

namespace qxtest {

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
