// One method's facts, as the dispatcher, the capacity rule, the overlap
// checks and the stack scrub need them, and the formulas that several rows
// share. Each method's row is in rows/; method_table.h lists them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "api/call.h"

namespace qx {

enum MethodFlags : unsigned {
  NoFlags = 0,
  NeedsKey = 1u << 0,     // a null key is refused
  Reversible = 1u << 1,   // offered by QXEncrypt, QXDecrypt and the text pair
  TextWrapped = 1u << 2,  // the text pair carries the raw output as Base64 text
  EmptyText = 1u << 3,    // QXDecryptText answers an empty input with the empty text
  OneWay = 1u << 4,       // decoding is answered with ResultIrreversible, nothing checked
  // Overlaps of the input with the output that the routines serve (they read
  // or copy all of it before writing): any, or only input == output.
  AnyInputOverlap = 1u << 5,
  InPlace = 1u << 6,
  TextInput = 1u << 7,  // the input is a NUL-terminated text: its length does not bound it
  // Encoding writes never fewer bytes than its least capacity, so the test
  // of the bytes written decides both.
  WritesCoverTest = 1u << 8,
};
constexpr MethodFlags operator|(MethodFlags a, MethodFlags b) {
  return static_cast<MethodFlags>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}

using CapacityTest = std::int64_t (*)(std::int64_t inputLength);
using WriteCount = std::int64_t (*)(const Call& call);  // NUL included
using Routine = std::int32_t (*)(const Call& call);     // its result is the operation's
// The bytes of the key or the input that the routines read, a text's NUL
// included; the pointer is not null.
using KeyExtent = std::int64_t (*)(const std::uint8_t* key, std::int32_t keyLength);
using InputExtent = std::int64_t (*)(const std::uint8_t* input, std::int32_t inputLength);

struct MethodRow {
  std::int32_t code;
  MethodFlags flags;
  CapacityTest encodeTest, decodeTest;
  WriteCount encodeWrites, decodeWrites;
  Routine encode, decode;
  KeyExtent keyExtent;
  InputExtent inputExtent;
  // Stack bytes an optimised export scrubs after a call (common/stack_scrub.h):
  // 1.5 to 2.5 times the deepest call that the stack-residue test measured,
  // optimised, on x86-64 and on i686, and no more than 2 KB where that
  // suffices, since a larger memset costs three times as much
  // (bench/bench_stack_scrub.cpp). 0 for a method that holds no key and,
  // optimised, leaves no run of its plaintext (the test checks them too).
  std::size_t scrubBytes;

  constexpr bool Has(MethodFlags f) const { return (flags & f) != 0; }
};

// Capacity formulas, in 64 bits so that no input length can overflow them.
constexpr std::int64_t SameLength(std::int64_t n) { return n; }
constexpr std::int64_t Base64EncodeTest(std::int64_t n) { return n + n / 3; }
constexpr std::int64_t Base64DecodeTest(std::int64_t n) { return 3 * n / 4 + n % 4; }
constexpr std::int64_t Base64TextBytes(std::int64_t n) { return 4 * ((n + 2) / 3) + 1; }
// Why Base64 has WritesCoverTest: 4 * ceil(n / 3) + 1 > n + n / 3 for every
// n, since 4 * ceil(n / 3) >= 4n / 3; spot checks at both ends of the range.
static_assert(Base64TextBytes(0) > Base64EncodeTest(0) &&
              Base64TextBytes(1) > Base64EncodeTest(1) &&
              Base64TextBytes(3) > Base64EncodeTest(3) &&
              Base64TextBytes(std::numeric_limits<std::int32_t>::max()) >
                  Base64EncodeTest(std::numeric_limits<std::int32_t>::max()));

namespace rows {

inline const char* Text(const std::uint8_t* p) { return reinterpret_cast<const char*>(p); }

// Extents shared by several rows.
inline std::int64_t NoKey(const std::uint8_t*, std::int32_t) { return 0; }
template <std::int32_t Most>
std::int64_t CountedKey(const std::uint8_t*, std::int32_t keyLength) {
  return keyLength <= 0 ? 0 : keyLength < Most ? keyLength : Most;
}
inline std::int64_t AllInput(const std::uint8_t*, std::int32_t inputLength) { return inputLength; }
inline std::int64_t InputText(const std::uint8_t* input, std::int32_t) {
  return static_cast<std::int64_t>(std::strlen(Text(input))) + 1;
}

// Methods 1 and 3: the output is exactly as long as the input.
inline std::int64_t InputLength(const Call& c) { return c.inputLength; }

using BufferRoutine = void (*)(const std::uint8_t*, std::int32_t, std::uint8_t*,
                               const std::uint8_t*, std::int32_t);

template <BufferRoutine Buffer>
std::int32_t SameLengthRoutine(const Call& c) {
  Buffer(c.input, c.inputLength, c.output, c.key, c.keyLength);
  return c.inputLength;
}

}  // namespace rows

// The row of a block cipher method over the whole buffer (methods 1 and 3):
// a counted key of at most KeyBytes, an output exactly as long as the input,
// served in place, carried as Base64 by the text pair.
template <rows::BufferRoutine Encrypt, rows::BufferRoutine Decrypt, std::int32_t KeyBytes>
constexpr MethodRow SameLengthRow(std::int32_t code, std::size_t scrubBytes) {
  return {code,
          NeedsKey | Reversible | TextWrapped | EmptyText | InPlace,
          SameLength,
          SameLength,
          rows::InputLength,
          rows::InputLength,
          rows::SameLengthRoutine<Encrypt>,
          rows::SameLengthRoutine<Decrypt>,
          rows::CountedKey<KeyBytes>,
          rows::AllInput,
          scrubBytes};
}
}  // namespace qx
