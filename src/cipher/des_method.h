// Method 1: whole 8-byte blocks through DES one by one, with no chaining; a
// trailing part block of 1 to 7 bytes is XORed with the key block enciphered
// under itself, in both directions.
#pragma once

#include <cstdint>

namespace qx {

// The key block is DefaultDesKey with its first min(keyLength, 8) bytes
// replaced by the caller's key bytes, zero bytes included; a keyLength of 0
// or less reads nothing of key. Writes exactly length bytes (none for a
// length of 0 or less); output may be input, no other overlap is allowed.
void DesEncryptBuffer(const std::uint8_t* input, std::int32_t length, std::uint8_t* output,
                      const std::uint8_t* key, std::int32_t keyLength);
void DesDecryptBuffer(const std::uint8_t* input, std::int32_t length, std::uint8_t* output,
                      const std::uint8_t* key, std::int32_t keyLength);

}  // namespace qx
