// Method 1: whole 8-byte blocks through DES one by one, a trailing part block
// XORed with the key block enciphered under itself.
#pragma once

#include <cstdint>

namespace qx {

// Writes exactly length bytes; output may be input. A negative keyLength is
// treated as 0.
void DesEncryptBuffer(const std::uint8_t* input, std::int32_t length, std::uint8_t* output,
                      const std::uint8_t* key, std::int32_t keyLength);
void DesDecryptBuffer(const std::uint8_t* input, std::int32_t length, std::uint8_t* output,
                      const std::uint8_t* key, std::int32_t keyLength);

}  // namespace qx
