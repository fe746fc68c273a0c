// The first step of the re-encodings: decode into the caller's output, copy
// the plaintext aside, clear the output for the next step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "QXEncodeCli.h"
#include "api/dispatch.h"
#include "common/scratch.h"
#include "common/wipe.h"

namespace qx {

// Decodes with QXDecode into `output`, copies the d bytes into a zero-filled
// scratch buffer of d + 1 (so the copy ends in a NUL), zeroes `capacity`
// bytes of output and returns next(copy, d). A failed decoding's code comes
// back as it is, the output as the decoding left it. No scratch memory gives
// ResultError with the output zeroed: the plaintext must not stay behind in
// a buffer the host may log. output is not null and capacity not negative.
template <typename Next>
std::int32_t DecodeAside(std::int32_t method, const char* input, std::int32_t inputLength,
                         char* output, std::int32_t capacity, const char* key,
                         std::int32_t keyLength, Next next) {
  const std::int32_t d = QXDecode(method, input, inputLength, output, capacity, key, keyLength);
  if (d < 0) return d;
  const auto cleared = static_cast<std::size_t>(capacity);
  ScratchBuffer plain(static_cast<std::size_t>(d) + 1);
  if (plain.data() == nullptr) {
    Wipe(output, cleared);
    return ResultError;
  }
  std::memcpy(plain.data(), output, static_cast<std::size_t>(d));
  std::memset(output, 0, cleared);
  return next(plain.data(), d);
}

}  // namespace qx
