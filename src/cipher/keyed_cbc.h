// Method 6: stretched key, digest, masked AES-256 key, CBC with the digest as
// IV, Base64 text.
#pragma once

#include <cstdint>

namespace qx {

// S: 32 bytes and a terminating zero byte.
void StretchKey(const std::uint8_t* key, std::uint8_t stretched[33]);
void MaskKey(const std::uint8_t digest[16], std::uint8_t aesKey[32]);

// AES-256-CBC over length bytes; a residual tail is XORed with the
// encipherment of the last ciphertext block. output may be input.
void CbcEncrypt(const std::uint8_t* input, std::int32_t length, std::uint8_t* output,
                const std::uint8_t key[32], const std::uint8_t iv[16]);
void CbcDecrypt(const std::uint8_t* input, std::int32_t length, std::uint8_t* output,
                const std::uint8_t key[32], const std::uint8_t iv[16]);

// Results: characters written (encode), bytes before the first zero byte of
// the deciphered output (decode), 0 for a null or empty input, -1 when no
// working copy can be had or (decode) the Base64 text is refused.
std::int32_t KeyedCbcEncode(const std::uint8_t* input, std::int32_t length, std::uint8_t* output,
                            const std::uint8_t* key, std::int32_t keyLength);
std::int32_t KeyedCbcDecode(const std::uint8_t* input, std::int32_t length, std::uint8_t* output,
                            const std::uint8_t* key, std::int32_t keyLength);

}  // namespace qx
