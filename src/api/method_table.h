// The six methods: for each, what the dispatcher must check, the capacity a
// caller can work out from the input length, the exact byte count the routine
// will write (found before writing), and the routines themselves.
//
// The rows are constants that run_call.h takes as template arguments, so the
// checks, counts and routine of one call compile and inline together.
#pragma once

#include <cstdint>
#include <cstring>
#include <limits>

#include "QXEncodeCli.h"
#include "api/call.h"
#include "cipher/aes_method.h"
#include "cipher/des_method.h"
#include "cipher/keyed_cbc.h"
#include "codec/base64.h"
#include "codec/letter_block.h"
#include "digest/digest.h"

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
  TextInput = 1u << 7,  // the input is read as a NUL-terminated text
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

struct MethodRow {
  std::int32_t code;
  MethodFlags flags;
  CapacityTest encodeTest, decodeTest;
  WriteCount encodeWrites, decodeWrites;
  Routine encode, decode;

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

// Methods 1 and 3: the output is exactly as long as the input.
inline std::int64_t InputLength(const Call& c) { return c.inputLength; }

template <void (*Buffer)(const std::uint8_t*, std::int32_t, std::uint8_t*, const std::uint8_t*,
                         std::int32_t)>
std::int32_t SameLengthRoutine(const Call& c) {
  Buffer(c.input, c.inputLength, c.output, c.key, c.keyLength);
  return c.inputLength;
}

// Method 2.
inline std::int64_t DigestBytes(std::int64_t) { return 16; }
inline std::int64_t DigestWrites(const Call&) { return 16; }
inline std::int32_t Digest(const Call& c) {
  // The dispatcher has checked that inputLength is not negative.
  ComputeDigest(c.output, c.input, static_cast<std::uint32_t>(c.inputLength));
  return 16;
}
// Decoding a digest is answered before anything is checked or counted.
inline std::int64_t NotDecoded(std::int64_t) { return 0; }
inline std::int64_t NothingDecoded(const Call&) { return 0; }
inline std::int32_t Irreversible(const Call&) { return ResultIrreversible; }

// Method 4. A refused text writes nothing; the routine then reports it.
inline std::int64_t Base64EncodeWrites(const Call& c) { return Base64TextBytes(c.inputLength); }
inline std::int64_t Base64DecodeWrites(const Call& c) {
  const std::int32_t count = Base64DecodedCount(c.input, c.inputLength);
  return count < 0 ? 0 : std::int64_t{count} + 1;
}
inline std::int32_t Base64EncodeRoutine(const Call& c) {
  return Base64Encode(c.input, c.inputLength, c.output);
}
inline std::int32_t Base64DecodeRoutine(const Call& c) {
  return Base64Decode(c.input, c.inputLength, c.output);
}

// Method 5 reads its input and key as NUL-terminated texts; the lengths only
// had to be non-negative, and the tests a caller can work out are one group
// either way.
inline const char* Text(const std::uint8_t* p) { return reinterpret_cast<const char*>(p); }
inline std::int64_t OneLetterGroup(std::int64_t) { return 20; }
inline std::int64_t OneTextSlot(std::int64_t) { return 10; }
inline std::int64_t Clamp(std::uint64_t count) {
  constexpr std::int64_t Most = std::numeric_limits<std::int64_t>::max();
  return count > static_cast<std::uint64_t>(Most) ? Most : static_cast<std::int64_t>(count);
}
inline std::int64_t LetterEncodeWrites(const Call& c) {
  return Clamp(LetterEncodedSize(Text(c.input)));
}
inline std::int64_t LetterDecodeWrites(const Call& c) {
  return Clamp(LetterDecodedSize(Text(c.input), Text(c.key)));
}
// The text now at output is no longer than the capacity that held it.
inline std::int32_t TextLength(const Call& c) {
  return static_cast<std::int32_t>(std::strlen(reinterpret_cast<const char*>(c.output)));
}
inline std::int32_t LetterEncodeRoutine(const Call& c) {
  LetterEncode(Text(c.input), Text(c.key), reinterpret_cast<char*>(c.output));
  return TextLength(c);
}
inline std::int32_t LetterDecodeRoutine(const Call& c) {
  LetterDecode(Text(c.input), Text(c.key), reinterpret_cast<char*>(c.output));
  return TextLength(c);
}

// Method 6. An input whose first byte is NUL is empty: the routines write
// nothing.
inline std::int64_t KeyedCbcEncodeWrites(const Call& c) {
  if (c.input[0] == 0) return 0;
  return Base64TextBytes(c.inputLength > 16 ? c.inputLength : 16);
}
inline std::int64_t KeyedCbcDecodeWrites(const Call& c) {
  if (c.input[0] == 0) return 0;
  const std::int32_t d = Base64DecodedCount(c.input, c.inputLength);
  return d < 0 ? 0 : std::int64_t{d} + 1;
}
inline std::int32_t KeyedCbcEncodeRoutine(const Call& c) {
  return KeyedCbcEncode(c.input, c.inputLength, c.output, c.key, c.keyLength);
}
inline std::int32_t KeyedCbcDecodeRoutine(const Call& c) {
  return KeyedCbcDecode(c.input, c.inputLength, c.output, c.key, c.keyLength);
}

}  // namespace rows

// The table, in method order. Each row: the method code and its flags; the
// least capacity for encoding and for decoding n input bytes; the bytes that
// encoding and decoding write; the encoding and the decoding routine.
// clang-format off
inline constexpr MethodRow Des = {
    MethodDes, NeedsKey | Reversible | TextWrapped | EmptyText | InPlace,
    SameLength,                 SameLength,
    rows::InputLength,          rows::InputLength,
    rows::SameLengthRoutine<DesEncryptBuffer>, rows::SameLengthRoutine<DesDecryptBuffer>};
inline constexpr MethodRow Digest = {
    MethodDigest, OneWay | AnyInputOverlap,
    rows::DigestBytes,          rows::NotDecoded,
    rows::DigestWrites,         rows::NothingDecoded,
    rows::Digest,               rows::Irreversible};
inline constexpr MethodRow Aes = {
    MethodAes, NeedsKey | Reversible | TextWrapped | EmptyText | InPlace,
    SameLength,                 SameLength,
    rows::InputLength,          rows::InputLength,
    rows::SameLengthRoutine<AesEncryptBuffer>, rows::SameLengthRoutine<AesDecryptBuffer>};
inline constexpr MethodRow Base64 = {
    MethodBase64, Reversible | EmptyText | WritesCoverTest,
    Base64EncodeTest,           Base64DecodeTest,
    rows::Base64EncodeWrites,   rows::Base64DecodeWrites,
    rows::Base64EncodeRoutine,  rows::Base64DecodeRoutine};
inline constexpr MethodRow LetterBlock = {
    MethodLetterBlock, NeedsKey | Reversible | TextInput,
    rows::OneLetterGroup,       rows::OneTextSlot,
    rows::LetterEncodeWrites,   rows::LetterDecodeWrites,
    rows::LetterEncodeRoutine,  rows::LetterDecodeRoutine};
inline constexpr MethodRow KeyedCbc = {
    MethodKeyedCbc, NeedsKey | AnyInputOverlap,
    Base64EncodeTest,           Base64DecodeTest,
    rows::KeyedCbcEncodeWrites, rows::KeyedCbcDecodeWrites,
    rows::KeyedCbcEncodeRoutine, rows::KeyedCbcDecodeRoutine};
// clang-format on

// The row of a method code, or null for an unknown method: for the checks
// that look at a call before it is dispatched.
constexpr const MethodRow* RowOf(std::int32_t method) {
  switch (method) {
    case MethodDes:
      return &Des;
    case MethodDigest:
      return &Digest;
    case MethodAes:
      return &Aes;
    case MethodBase64:
      return &Base64;
    case MethodLetterBlock:
      return &LetterBlock;
    case MethodKeyedCbc:
      return &KeyedCbc;
    default:
      return nullptr;
  }
}

}  // namespace qx
