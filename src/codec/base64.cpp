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

// Eight bytes as a big-endian word.
inline std::uint64_t Load64Be(const std::uint8_t* p) {
#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return __builtin_bswap64(w);
#else
  std::uint64_t w = 0;
  for (int i = 0; i < 8; ++i) w = w << 8 | p[i];
  return w;
#endif
}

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
  const std::uint8_t* const end = input + 3 * whole;
  const std::uint8_t* const inputEnd = input + n;
  // Two groups at a time while eight input bytes remain: one load reads
  // both groups (its last two bytes are not used).
  while (end - in >= 6 && inputEnd - in >= 8) {
    const std::uint64_t v = Load64Be(in) >> 16;
    // Each index is 12 bits, so narrowing to the index type loses nothing.
    std::memcpy(out, Base64Pairs[static_cast<std::size_t>(v >> 36)].data(), 2);
    std::memcpy(out + 2, Base64Pairs[static_cast<std::size_t>((v >> 24) & 0xfffu)].data(), 2);
    std::memcpy(out + 4, Base64Pairs[static_cast<std::size_t>((v >> 12) & 0xfffu)].data(), 2);
    std::memcpy(out + 6, Base64Pairs[static_cast<std::size_t>(v & 0xfffu)].data(), 2);
    in += 6;
    out += 8;
  }
  for (; in < end; in += 3, out += 4) {
    const std::uint32_t v = std::uint32_t{in[0]} << 16 | std::uint32_t{in[1]} << 8 | in[2];
    std::memcpy(out, Base64Pairs[v >> 12].data(), 2);
    std::memcpy(out + 2, Base64Pairs[v & 0xfffu].data(), 2);
  }
  // A last byte or two, zero-extended: the pairs give their characters, and
  // what the missing bytes would give is padding.
  if (rest != 0) {
    const std::uint32_t v =
        std::uint32_t{in[0]} << 16 | (rest == 2 ? std::uint32_t{in[1]} << 8 : 0u);
    std::memcpy(out, Base64Pairs[v >> 12].data(), 2);
    out[2] = rest == 2 ? static_cast<std::uint8_t>(Base64Pairs[v & 0xfffu][0]) : Pad;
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
