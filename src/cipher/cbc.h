// AES-256 in CBC mode (NIST SP 800-38A) over a buffer of any length: whole
// blocks are chained, and a residual tail is XORed with the encipherment of
// the last ciphertext block (of the IV when there is no whole block), the
// same in both directions, so the output is as long as the input.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qx {

constexpr std::size_t AesBlockBytes = 16;
constexpr std::size_t Aes256KeyBytes = 32;

// output may be input; no other overlap is allowed.
void CbcEncrypt(const std::uint8_t* input, std::int32_t length, std::uint8_t* output,
                const std::uint8_t key[Aes256KeyBytes], const std::uint8_t iv[AesBlockBytes]);
void CbcDecrypt(const std::uint8_t* input, std::int32_t length, std::uint8_t* output,
                const std::uint8_t key[Aes256KeyBytes], const std::uint8_t iv[AesBlockBytes]);

}  // namespace qx
