// Method 3: whole 16-byte blocks through AES one by one, a trailing part
// block XORed with a keystream block made from the key buffer.
#pragma once

#include <cstdint>

namespace qx {

// The key is DefaultAesKey with its first min(keyLength, 32) bytes replaced
// by the caller's; its length up to the first zero byte sets the AES key size
// (rounded up to 128, 192 or 256 bits). A negative keyLength is treated as 0.
// Both write exactly length bytes; output may be input.
void AesEncryptBuffer(const std::uint8_t* input, std::int32_t length, std::uint8_t* output,
                      const std::uint8_t* key, std::int32_t keyLength);
void AesDecryptBuffer(const std::uint8_t* input, std::int32_t length, std::uint8_t* output,
                      const std::uint8_t* key, std::int32_t keyLength);

}  // namespace qx
