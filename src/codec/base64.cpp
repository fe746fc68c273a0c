#include "codec/base64.h"

#include <array>
#include <cstring>

#include "common/bytes.h"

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

// Eight bytes as a little-endian word.
inline std::uint64_t Load64Le(const std::uint8_t* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
#if !(defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__)
  w = 0;
  for (int i = 7; i >= 0; --i) w = w << 8 | p[i];
#endif
  return w;
}

// The three bytes a group of four characters gives, as the low three bytes
// of a word (first byte lowest): the four tables hold each character's
// value already shifted to its place, so a group is four lookups and ORs.
// A "=" at the third or fourth place also sets PadMark, above those bytes.
constexpr std::uint32_t PadMark = 0x80000000u;
using GroupTables = std::array<std::array<std::uint32_t, 256>, 4>;
constexpr GroupTables MakeGroupTables() {
  GroupTables t{};
  for (unsigned c = 0; c < 256; ++c) {
    const std::uint32_t v = Base64Values[c];
    t[0][c] = v << 2;
    t[1][c] = v >> 4 | (v & 15u) << 12;
    t[2][c] = (v >> 2) << 8 | (v & 3u) << 22;
    t[3][c] = v << 16;
  }
  t[2][Pad] |= PadMark;
  t[3][Pad] |= PadMark;
  return t;
}
constexpr GroupTables Base64Groups = MakeGroupTables();

inline std::uint32_t Group(const std::uint8_t* p) {
  return Base64Groups[0][p[0]] | Base64Groups[1][p[1]] | Base64Groups[2][p[2]] |
         Base64Groups[3][p[3]];
}

// The steps of the decoder from character p on, steps of them, after count
// bytes; Emit(byte) receives each decoded byte. Returns the final count.
template <typename Emit>
std::int32_t DecodeSteps(const std::uint8_t* input, std::int32_t p, std::int32_t steps,
                         std::int32_t count, Emit emit) {
  for (; steps > 0; --steps) {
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

// The remaining steps one by one, from character p after count bytes at
// out, and the NUL: the rare text with a pad inside. Out of line, so that
// the common path keeps its registers.
[[gnu::noinline]] std::int32_t DecodeRest(const std::uint8_t* input, std::int32_t length,
                                          std::int32_t p, std::int32_t count, std::uint8_t* out) {
  const std::int32_t total =
      DecodeSteps(input, p, (length - p) / 4, count, [&out](std::uint8_t b) { *out++ = b; });
  *out = 0;
  return total;
}

// True when a "=" stands at the third or fourth place of one of the groups
// from first up to (not including) last.
bool PadInsideGroups(const std::uint8_t* first, const std::uint8_t* last) {
  // Byte k of a word read little-endian is character k: the third and
  // fourth place of both groups.
  constexpr std::uint64_t Places = 0xffff0000ffff0000u;
  constexpr std::uint64_t Pads = 0x3d3d3d3d3d3d3d3du;
  constexpr std::uint64_t Low7 = 0x7f7f7f7f7f7f7f7fu;
  const auto groups = static_cast<std::size_t>(last - first) / 4;
  for (std::size_t i = 0; i + 2 <= groups; i += 2) {
    const std::uint64_t w = Load64Le(first + 4 * i) ^ Pads;
    // The top bit of each byte of w that is zero, exactly.
    if ((~(((w & Low7) + Low7) | w | Low7) & Places) != 0) return true;
  }
  const std::uint8_t* const odd = last - 4;
  return groups % 2 != 0 && (odd[2] == Pad || odd[3] == Pad);
}

// Bytes the last group gives when every step before it was a whole group.
inline std::int32_t LastGroupBytes(const std::uint8_t* last) {
  return last[2] == Pad ? 1 : last[3] == Pad ? 2 : 3;
}

}  // namespace

std::int32_t Base64Encode(const std::uint8_t* input, std::int32_t length,
                          std::uint8_t* output) noexcept {
  const std::uint8_t* in = input;
  const std::uint8_t* const end = input + (length < 0 ? 0 : length);
  std::uint8_t* out = output;
  // Two groups at a time while eight input bytes remain: one load reads
  // both groups (its last two bytes are not used).
  while (end - in >= 8) {
    const std::uint64_t v = Load64Be(in) >> 16;
    // Each index is 12 bits, so narrowing to the index type loses nothing.
    std::memcpy(out, Base64Pairs[static_cast<std::size_t>(v >> 36)].data(), 2);
    std::memcpy(out + 2, Base64Pairs[static_cast<std::size_t>((v >> 24) & 0xfffu)].data(), 2);
    std::memcpy(out + 4, Base64Pairs[static_cast<std::size_t>((v >> 12) & 0xfffu)].data(), 2);
    std::memcpy(out + 6, Base64Pairs[static_cast<std::size_t>(v & 0xfffu)].data(), 2);
    in += 6;
    out += 8;
  }
  for (; end - in >= 3; in += 3, out += 4) {
    const std::uint32_t v = std::uint32_t{in[0]} << 16 | std::uint32_t{in[1]} << 8 | in[2];
    std::memcpy(out, Base64Pairs[v >> 12].data(), 2);
    std::memcpy(out + 2, Base64Pairs[v & 0xfffu].data(), 2);
  }
  // A last byte or two, zero-extended: the pairs give their characters, and
  // what the missing bytes would give is padding.
  const std::ptrdiff_t rest = end - in;
  if (rest == 1) {
    std::memcpy(out, Base64Pairs[std::uint32_t{in[0]} << 4].data(), 2);
    std::memcpy(out + 2, "==", 2);
    out += 4;
  } else if (rest == 2) {
    const std::uint32_t v = std::uint32_t{in[0]} << 10 | std::uint32_t{in[1]} << 2;
    std::memcpy(out, Base64Pairs[v >> 6].data(), 2);
    out[2] = static_cast<std::uint8_t>(Base64Alphabet[v & 63u]);
    out[3] = Pad;
    out += 4;
  }
  *out = 0;
  return static_cast<std::int32_t>(out - output);
}

// While no "=" has been met, every step is a whole group of four, decoded
// by the tables; the per-step tests of the pads run only from a group that
// holds one.
std::int32_t Base64Decode(const std::uint8_t* input, std::int32_t length,
                          std::uint8_t* output) noexcept {
  if (length <= 0 || length % 4 != 0) return -1;
  const std::uint8_t* in = input;
  const std::uint8_t* const last = input + length - 4;
  std::uint8_t* out = output;
  // Three bytes stored as four: the last group still gives at least one
  // byte, so the extra one is written again.
  for (; in < last; in += 4, out += 3) {
    const std::uint32_t g = Group(in);
    if ((g & PadMark) != 0) {
      return DecodeRest(input, length, static_cast<std::int32_t>(in - input),
                        static_cast<std::int32_t>(out - output), out);
    }
    Store32Le(out, g);
  }
  const std::uint32_t g = Group(in);
  const std::int32_t n = LastGroupBytes(in);
  if (n == 3) {
    Store32Le(out, g & 0xffffffu);  // the fourth byte is the NUL
  } else {
    out[0] = static_cast<std::uint8_t>(g);
    if (n == 2) out[1] = static_cast<std::uint8_t>(g >> 8);
    out[n] = 0;
  }
  return static_cast<std::int32_t>(out - output) + n;
}

std::int32_t Base64DecodedCount(const std::uint8_t* input, std::int32_t length) noexcept {
  if (length <= 0 || length % 4 != 0) return -1;
  // Only the third and fourth place of a step can shorten it.
  const std::uint8_t* const last = input + length - 4;
  if (PadInsideGroups(input, last)) {
    return DecodeSteps(input, 0, length / 4, 0, [](std::uint8_t) {});
  }
  return length / 4 * 3 - 3 + LastGroupBytes(last);
}

}  // namespace qx
