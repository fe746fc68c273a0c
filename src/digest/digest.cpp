#include "digest/digest.h"

#include <cstring>

#include "common/bytes.h"
#include "common/wipe.h"
#include "settings/settings.h"

namespace qx {
namespace {

// T[i - 1] is the integer part of 2^32 * |sin i|, i in radians (RFC 1321).
constexpr std::uint32_t T[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// RFC 1321's padding: 0x80, then zeros up to the length field.
constexpr std::uint8_t Padding[64] = {0x80};

inline std::uint32_t Word(const std::uint8_t* block, unsigned i) { return Load32Le(block + 4 * i); }

// The additions that do not wait for b come first, so that each step's
// dependency chain is short. F and G are bit selections; G's two halves
// share no bit, so they can be added one after the other.
inline void StepF(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                  std::uint32_t x, unsigned s, std::uint32_t t) {
  a += x + t;
  a += d ^ (b & (c ^ d));
  a = b + Rotl32(a, s);
}
inline void StepG(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                  std::uint32_t x, unsigned s, std::uint32_t t) {
  a += x + t;
  a += c & ~d;
  a += b & d;
  a = b + Rotl32(a, s);
}
inline void StepH(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                  std::uint32_t x, unsigned s, std::uint32_t t) {
  a += x + t;
  a += b ^ c ^ d;
  a = b + Rotl32(a, s);
}
inline void StepI(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                  std::uint32_t x, unsigned s, std::uint32_t t) {
  a += x + t;
  a += c ^ (b | ~d);
  a = b + Rotl32(a, s);
}

}  // namespace

// Words are loaded from the block at each step, so no copy of the message
// is left behind on the stack.
void DigestTransform(std::uint32_t state[4], const std::uint8_t block[64]) {
  std::uint32_t a = state[0];
  std::uint32_t b = state[1];
  std::uint32_t c = state[2];
  std::uint32_t d = state[3];

  StepF(a, b, c, d, Word(block, 0), 7, T[0]);
  StepF(d, a, b, c, Word(block, 1), 12, T[1]);
  StepF(c, d, a, b, Word(block, 2), 17, T[2]);
  StepF(b, c, d, a, Word(block, 3), 22, T[3]);
  StepF(a, b, c, d, Word(block, 4), 7, T[4]);
  StepF(d, a, b, c, Word(block, 5), 12, T[5]);
  StepF(c, d, a, b, Word(block, 6), 17, T[6]);
  StepF(b, c, d, a, Word(block, 7), 22, T[7]);
  StepF(a, b, c, d, Word(block, 8), 7, T[8]);
  StepF(d, a, b, c, Word(block, 9), 12, T[9]);
  StepF(c, d, a, b, Word(block, 10), 17, T[10]);
  StepF(b, c, d, a, Word(block, 11), 22, T[11]);
  StepF(a, b, c, d, Word(block, 12), 7, T[12]);
  StepF(d, a, b, c, Word(block, 13), 12, T[13]);
  StepF(c, d, a, b, Word(block, 14), 17, T[14]);
  StepF(b, c, d, a, Word(block, 15), 22, T[15]);

  StepG(a, b, c, d, Word(block, 1), 5, T[16]);
  StepG(d, a, b, c, Word(block, 6), 9, T[17]);
  StepG(c, d, a, b, Word(block, 11), 14, T[18]);
  StepG(b, c, d, a, Word(block, 0), 20, T[19]);
  StepG(a, b, c, d, Word(block, 5), 5, T[20]);
  StepG(d, a, b, c, Word(block, 10), 9, T[21]);
  StepG(c, d, a, b, Word(block, 15), 14, T[22]);
  StepG(b, c, d, a, Word(block, 4), 20, T[23]);
  StepG(a, b, c, d, Word(block, 9), 5, T[24]);
  StepG(d, a, b, c, Word(block, 14), 9, T[25]);
  StepG(c, d, a, b, Word(block, 3), 14, T[26]);
  StepG(b, c, d, a, Word(block, 8), 20, T[27]);
  StepG(a, b, c, d, Word(block, 13), 5, T[28]);
  StepG(d, a, b, c, Word(block, 2), 9, T[29]);
  StepG(c, d, a, b, Word(block, 7), 14, T[30]);
  StepG(b, c, d, a, Word(block, 12), 20, T[31]);

  StepH(a, b, c, d, Word(block, 5), 4, T[32]);
  StepH(d, a, b, c, Word(block, 8), 11, T[33]);
  StepH(c, d, a, b, Word(block, 11), 16, T[34]);
  StepH(b, c, d, a, Word(block, 14), 23, T[35]);
  StepH(a, b, c, d, Word(block, 1), 4, T[36]);
  StepH(d, a, b, c, Word(block, 4), 11, T[37]);
  StepH(c, d, a, b, Word(block, 7), 16, T[38]);
  StepH(b, c, d, a, Word(block, 10), 23, T[39]);
  StepH(a, b, c, d, Word(block, 13), 4, T[40]);
  StepH(d, a, b, c, Word(block, 0), 11, T[41]);
  StepH(c, d, a, b, Word(block, 3), 16, T[42]);
  StepH(b, c, d, a, Word(block, 6), 23, T[43]);
  StepH(a, b, c, d, Word(block, 9), 4, T[44]);
  StepH(d, a, b, c, Word(block, 12), 11, T[45]);
  StepH(c, d, a, b, Word(block, 15), 16, T[46]);
  StepH(b, c, d, a, Word(block, 2), 23, T[47]);

  StepI(a, b, c, d, Word(block, 0), 6, T[48]);
  StepI(d, a, b, c, Word(block, 7), 10, T[49]);
  StepI(c, d, a, b, Word(block, 14), 15, T[50]);
  StepI(b, c, d, a, Word(block, 5), 21, T[51]);
  StepI(a, b, c, d, Word(block, 12), 6, T[52]);
  StepI(d, a, b, c, Word(block, 3), 10, T[53]);
  StepI(c, d, a, b, Word(block, 10), 15, T[54]);
  StepI(b, c, d, a, Word(block, 1), 21, T[55]);
  StepI(a, b, c, d, Word(block, 8), 6, T[56]);
  StepI(d, a, b, c, Word(block, 15), 10, T[57]);
  StepI(c, d, a, b, Word(block, 6), 15, T[58]);
  StepI(b, c, d, a, Word(block, 13), 21, T[59]);
  StepI(a, b, c, d, Word(block, 4), 6, T[60]);
  StepI(d, a, b, c, Word(block, 11), 10, T[61]);
  StepI(c, d, a, b, Word(block, 2), 15, T[62]);
  StepI(b, c, d, a, Word(block, 9), 21, T[63]);

  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

void DigestUpdate(DigestContext& context, const std::uint8_t* input, std::uint32_t length) {
  std::uint32_t index = (context.count[0] >> 3) & 63u;
  // One 64-bit sum: the low word gains length * 8 modulo 2^32, the high word
  // the carry and length >> 29. Written as one store, the count is read back
  // whole by the final step without waiting on two separate stores.
  const std::uint64_t count =
      (std::uint64_t{context.count[1]} << 32 | context.count[0]) + (std::uint64_t{length} << 3);
  context.count[0] = static_cast<std::uint32_t>(count);
  context.count[1] = static_cast<std::uint32_t>(count >> 32);

  std::uint32_t offset = 0;
  const std::uint32_t part = 64 - index;
  if (length >= part) {
    std::memcpy(context.buffer + index, input, part);
    DigestTransform(context.state, context.buffer);
    for (offset = part; length - offset >= 64; offset += 64) {
      DigestTransform(context.state, input + offset);
    }
    index = 0;
  }
  if (length > offset) std::memcpy(context.buffer + index, input + offset, length - offset);
}

// Out of line on purpose: inlined into ComputeDigestFrom, the compiler builds
// the 16 output bytes from byte pieces in a vector register and stalls
// reading them back; on its own it writes four words.
[[gnu::noinline]] void DigestFinal(std::uint8_t* output, DigestContext& context) {
  std::uint8_t bits[8];
  Store32Le(bits, context.count[0]);
  Store32Le(bits + 4, context.count[1]);
  const std::uint32_t index = (context.count[0] >> 3) & 63u;
  const std::uint32_t padLength = index < 56 ? 56 - index : 120 - index;
  DigestUpdate(context, Padding, padLength);
  DigestUpdate(context, bits, 8);
  for (unsigned i = 0; i < 4; ++i) Store32Le(output + 4 * i, context.state[i]);
  Wipe(&context, sizeof context);
}

void ComputeDigestFrom(const std::uint32_t initial[4], std::uint8_t* output,
                       const std::uint8_t* input, std::uint32_t length) {
  DigestContext context;
  for (unsigned i = 0; i < 4; ++i) context.state[i] = initial[i];
  context.count[0] = 0;
  context.count[1] = 0;
  DigestUpdate(context, input, length);
  DigestFinal(output, context);
}

void ComputeDigest(std::uint8_t* output, const std::uint8_t* input, std::uint32_t length) {
  ComputeDigestFrom(DigestInitialState, output, input, length);
}

}  // namespace qx
