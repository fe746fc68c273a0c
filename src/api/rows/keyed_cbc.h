// Method 6: stretched key, digest, AES-256-CBC, Base64 text and a NUL.
#pragma once

#include <cstdint>
#include <cstring>

#include "QXEncodeCli.h"
#include "api/method_row.h"
#include "cipher/keyed_cbc.h"
#include "codec/base64.h"

namespace qx {
namespace rows {

// A key of QX_KEYED_CBC_KEY_BYTES or more is read whole, a shorter one as a
// text.
inline std::int64_t KeyedCbcKeyExtent(const std::uint8_t* key, std::int32_t keyLength) {
  return keyLength >= QX_KEYED_CBC_KEY_BYTES
             ? keyLength
             : static_cast<std::int64_t>(std::strlen(Text(key))) + 1;
}
// input[0] is read even when the input is empty.
inline std::int64_t KeyedCbcInputExtent(const std::uint8_t*, std::int32_t inputLength) {
  return inputLength == 0 ? 1 : inputLength;
}
// An input whose first byte is NUL is empty: the routines write nothing.
inline std::int64_t KeyedCbcEncodeWrites(const Call& c) {
  if (c.input[0] == 0) return 0;
  return Base64TextBytes(c.inputLength > KeyedCbcLeastPlaintext ? c.inputLength
                                                                : KeyedCbcLeastPlaintext);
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

// Scrubbed: 2 KB; the deepest call measured 1.2 KB.
inline constexpr MethodRow KeyedCbc = {MethodKeyedCbc,
                                       NeedsKey | AnyInputOverlap,
                                       Base64EncodeTest,
                                       Base64DecodeTest,
                                       rows::KeyedCbcEncodeWrites,
                                       rows::KeyedCbcDecodeWrites,
                                       rows::KeyedCbcEncodeRoutine,
                                       rows::KeyedCbcDecodeRoutine,
                                       rows::KeyedCbcKeyExtent,
                                       rows::KeyedCbcInputExtent,
                                       2048};

}  // namespace qx
