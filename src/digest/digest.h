// The digest: RFC 1321's structure with DigestInitialState as the initial
// chaining value.
#pragma once

#include <cstdint>

namespace qx {

struct DigestContext {
  std::uint32_t state[4];  // A, B, C, D
  std::uint32_t count[2];  // message bits, low word first
  std::uint8_t buffer[64];
};

// Writes the 16 digest bytes of length input bytes.
void ComputeDigest(std::uint8_t* output, const std::uint8_t* input, std::uint32_t length);

// As ComputeDigest from another initial chaining value (tests use RFC 1321's).
void ComputeDigestFrom(const std::uint32_t initial[4], std::uint8_t* output,
                       const std::uint8_t* input, std::uint32_t length);

void DigestUpdate(DigestContext& context, const std::uint8_t* input, std::uint32_t length);

// Completes the digest into output (16 bytes) and wipes the context.
void DigestFinal(std::uint8_t* output, DigestContext& context);

void DigestTransform(std::uint32_t state[4], const std::uint8_t block[64]);

}  // namespace qx
