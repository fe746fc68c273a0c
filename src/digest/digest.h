// The digest: RFC 1321's padding, length field, compression and byte order,
// with DigestInitialState as the initial chaining value. The message is a
// run of bytes; zero bytes are data.
#pragma once

#include <cstdint>

namespace qx {

struct DigestContext {
  std::uint32_t state[4];   // A, B, C, D
  std::uint32_t count[2];   // message bits modulo 2^64, low word first
  std::uint8_t buffer[64];  // the first (count / 8) mod 64 bytes are waiting
};

// Writes the 16 digest bytes (A, B, C, D, each little-endian) of length
// input bytes; a length of 0 reads nothing.
void ComputeDigest(std::uint8_t* output, const std::uint8_t* input, std::uint32_t length);

// As ComputeDigest from another initial chaining value, so that tests can put
// RFC 1321's words in place.
void ComputeDigestFrom(const std::uint32_t initial[4], std::uint8_t* output,
                       const std::uint8_t* input, std::uint32_t length);

// Absorbs length bytes; whole 64-byte runs are compressed straight from input.
void DigestUpdate(DigestContext& context, const std::uint8_t* input, std::uint32_t length);

// Completes the digest into output (16 bytes) and wipes the context.
void DigestFinal(std::uint8_t* output, DigestContext& context);

// Compresses one 64-byte block into the four state words.
void DigestTransform(std::uint32_t state[4], const std::uint8_t block[64]);

}  // namespace qx
