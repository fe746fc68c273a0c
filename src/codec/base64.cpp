#include "codec/base64.h"

#include <array>
#include <cstring>

namespace qx {
namespace {

// RFC 4648 section 4, the standard alphabet in value order.
constexpr char Base64Alphabet[65] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::uint8_t Pad = '=';

// Byte value to 6-bit value: the inverse of the alphabet, and 0 for every
// byte outside it (NUL, "=", whitespace, 128..255), which decode as "A".
constexpr std::array<std::uint8_t, 256> MakeValues() {
  std::array<std::uint8_t, 256> values{};
  for (std::uint8_t v = 0; v < 64; ++v) {
    values[static_cast<unsigned char>(Base64Alphabet[v])] = v;
  }
  return values;
}
constexpr std::array<std::uint8_t, 256> Base64Values = MakeValues();

// The two characters of a 12-bit value, computed from the alphabet, the high
// 6 bits first: a group of three bytes is two lookups instead of four.
constexpr std::array<std::array<char, 2>, 4096> MakePairs() {
  std::array<std::array<char, 2>, 4096> pairs{};
  for (unsigned v = 0; v < 4096; ++v) {
    pairs[v][0] = Base64Alphabet[v >> 6];
    pairs[v][1] = Base64Alphabet[v & 63u];
  }
  return pairs;
}
constexpr std::array<std::array<char, 2>, 4096> Base64Pairs = MakePairs();

inline std::uint8_t Char(unsigned v) { return static_cast<std::uint8_t>(Base64Alphabet[v & 63u]); }

// Walks the steps of the decoder; Emit(byte) receives each decoded byte.
template <typename Emit>
std::int32_t DecodeSteps(const std::uint8_t* input, std::int32_t length, Emit emit) {
  if (length <= 0 || length % 4 != 0) return -1;
  std::int32_t count = 0;
  std::int32_t p = 0;
  for (std::int32_t step = length / 4; step > 0; --step) {
    const unsigned v0 = Base64Values[input[p]];
    const unsigned v1 = Base64Values[input[p + 1]];
    const std::uint8_t c2 = input[p + 2];
    const std::uint8_t c3 = input[p + 3];
    const unsigned v2 = Base64Values[c2];
    const unsigned v3 = Base64Values[c3];
    emit(static_cast<std::uint8_t>(v0 << 2 | v1 >> 4));
    ++count;
    // After a pad the next step starts at the pad itself, not four on.
    if (c2 == Pad) {
      p += 2;
      continue;
    }
    emit(static_cast<std::uint8_t>((v1 & 15u) << 4 | v2 >> 2));
    ++count;
    if (c3 == Pad) {
      p += 3;
      continue;
    }
    emit(static_cast<std::uint8_t>((v2 & 3u) << 6 | v3));
    ++count;
    p += 4;
  }
  return count;
}

}  // namespace

std::int32_t Base64Encode(const std::uint8_t* input, std::int32_t length, std::uint8_t* output) {
  const std::int32_t n = length < 0 ? 0 : length;
  const std::int32_t whole = n / 3;
  const std::int32_t rest = n - 3 * whole;
  std::uint8_t* out = output;
  const std::uint8_t* in = input;
  for (std::int32_t g = 0; g < whole; ++g, in += 3, out += 4) {
    const std::uint32_t v = std::uint32_t{in[0]} << 16 | std::uint32_t{in[1]} << 8 | in[2];
    std::memcpy(out, Base64Pairs[v >> 12].data(), 2);
    std::memcpy(out + 2, Base64Pairs[v & 0xfffu].data(), 2);
  }
  if (rest == 1) {
    const unsigned b0 = in[0];
    out[0] = Char(b0 >> 2);
    out[1] = Char((b0 & 3u) << 4);
    out[2] = Pad;
    out[3] = Pad;
    out += 4;
  } else if (rest == 2) {
    const unsigned b0 = in[0], b1 = in[1];
    out[0] = Char(b0 >> 2);
    out[1] = Char((b0 & 3u) << 4 | b1 >> 4);
    out[2] = Char((b1 & 15u) << 2);
    out[3] = Pad;
    out += 4;
  }
  *out = 0;
  return static_cast<std::int32_t>(out - output);
}

std::int32_t Base64Decode(const std::uint8_t* input, std::int32_t length, std::uint8_t* output) {
  std::uint8_t* out = output;
  const std::int32_t count = DecodeSteps(input, length, [&out](std::uint8_t b) { *out++ = b; });
  if (count >= 0) *out = 0;
  return count;
}

std::int32_t Base64DecodedCount(const std::uint8_t* input, std::int32_t length) {
  return DecodeSteps(input, length, [](std::uint8_t) {});
}

}  // namespace qx
