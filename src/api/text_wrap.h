// Base64 wrapping of a ciphertext for the text operations. Both read the
// source through a zero-filled scratch copy, so source and destination may be
// one buffer.
#pragma once

#include <cstdint>

namespace qx {

// Writes the Base64 text of length source bytes and a NUL; returns its
// length, or -1 (source null, length negative, no scratch memory).
std::int32_t Base64Wrap(const std::uint8_t* source, std::int32_t length, std::uint8_t* destination);

// Writes the decoded bytes and a NUL; returns their count, or -1 (as above,
// or a first byte NUL, or a length not a positive multiple of 4), in which
// case nothing is written.
std::int32_t Base64Unwrap(const std::uint8_t* source, std::int32_t length,
                          std::uint8_t* destination);

}  // namespace qx
