// Method 5: 20 letters "A".."P" for every 10 characters of a text.
#pragma once

#include <cstdint>
#include <cstring>
#include <limits>

#include "QXEncodeCli.h"
#include "api/method_row.h"
#include "codec/letter_block.h"

namespace qx {
namespace rows {

// The input and the key are NUL-terminated texts; the lengths only had to
// be non-negative, and the tests a caller can work out are one group either
// way.
inline std::int64_t OneLetterGroup(std::int64_t) { return 20; }
inline std::int64_t OneTextSlot(std::int64_t) { return 10; }
inline std::int64_t LetterKeyExtent(const std::uint8_t* key, std::int32_t) {
  std::int64_t k = 0;
  while (k < QX_LETTER_KEY_BYTES && key[k] != 0) ++k;
  return k < QX_LETTER_KEY_BYTES ? k + 1 : k;
}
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
  return static_cast<std::int32_t>(std::strlen(Text(c.output)));
}
inline std::int32_t LetterEncodeRoutine(const Call& c) {
  LetterEncode(Text(c.input), Text(c.key), reinterpret_cast<char*>(c.output));
  return TextLength(c);
}
inline std::int32_t LetterDecodeRoutine(const Call& c) {
  LetterDecode(Text(c.input), Text(c.key), reinterpret_cast<char*>(c.output));
  return TextLength(c);
}

}  // namespace rows

// Scrubbed: 1.5 KB; the deepest call measured 0.6 KB.
inline constexpr MethodRow LetterBlock = {MethodLetterBlock,
                                          NeedsKey | Reversible | TextInput,
                                          rows::OneLetterGroup,
                                          rows::OneTextSlot,
                                          rows::LetterEncodeWrites,
                                          rows::LetterDecodeWrites,
                                          rows::LetterEncodeRoutine,
                                          rows::LetterDecodeRoutine,
                                          rows::LetterKeyExtent,
                                          rows::InputText,
                                          1536};

}  // namespace qx
