// RFC 4648 Base64 with "=" padding, one line, the text ending in a NUL.
// Decoding is lenient: bytes outside the alphabet count as 0 and only the
// length is checked. Neither routine checks pointers or room at output.
#pragma once

#include <cstdint>

namespace qx {

// Writes 4*ceil(length/3) characters and a NUL; returns the character count.
// A negative length is treated as 0.
std::int32_t Base64Encode(const std::uint8_t* input, std::int32_t length,
                          std::uint8_t* output) noexcept;

// Writes the decoded bytes and a NUL; returns their count, or -1 (nothing
// written) when length is not a positive multiple of 4.
std::int32_t Base64Decode(const std::uint8_t* input, std::int32_t length,
                          std::uint8_t* output) noexcept;

// The count Base64Decode would return, without writing anything.
std::int32_t Base64DecodedCount(const std::uint8_t* input, std::int32_t length) noexcept;

}  // namespace qx
