// Method 6: stretched key, digest, masked AES-256 key, CBC (cipher/cbc.h)
// with the digest as IV, Base64 text.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qx {

// S: the k < 32 characters of the key text, then StretchAlphabet characters
// chosen by the key's bytes taken cyclically from its first one, to 32 bytes,
// and a terminating zero byte.
void StretchKey(const std::uint8_t* key, std::size_t k, std::uint8_t stretched[33]);

// K: the 16 digest bytes twice over, XORed with KeyMask.
void MaskKey(const std::uint8_t digest[16], std::uint8_t aesKey[32]);

// A shorter plaintext is extended with zero bytes to one AES block.
constexpr std::int32_t KeyedCbcLeastPlaintext = 16;

// The key: with keyLength >= 32, the digest of its keyLength bytes; below
// that, a NUL-terminated text whose digest is taken after stretching when it
// is shorter than 32 characters, and of all its characters otherwise.
//
// Encode writes 4 * ceil(max(length, 16) / 3) Base64 characters and a NUL and
// returns the character count; a plaintext shorter than 16 bytes is extended
// with zero bytes. Decode writes the d deciphered bytes that the Base64 text
// decodes to and a NUL, and returns the count before the first zero byte.
// Both return 0 for a null input or one whose first byte is zero (nothing
// written), and -1 when no working copy can be had or (decode) the Base64
// text is refused (nothing deciphered). output may be input.
std::int32_t KeyedCbcEncode(const std::uint8_t* input, std::int32_t length, std::uint8_t* output,
                            const std::uint8_t* key, std::int32_t keyLength);
std::int32_t KeyedCbcDecode(const std::uint8_t* input, std::int32_t length, std::uint8_t* output,
                            const std::uint8_t* key, std::int32_t keyLength);

}  // namespace qx
