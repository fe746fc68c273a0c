// Method 4: RFC 4648 Base64 text and a NUL.
#pragma once

#include <cstdint>

#include "QXEncodeCli.h"
#include "api/method_row.h"
#include "codec/base64.h"

namespace qx {
namespace rows {

// A refused text writes nothing; the routine then reports it.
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

}  // namespace rows

// Not scrubbed: it holds no key.
inline constexpr MethodRow Base64 = {MethodBase64,
                                     Reversible | EmptyText | WritesCoverTest,
                                     Base64EncodeTest,
                                     Base64DecodeTest,
                                     rows::Base64EncodeWrites,
                                     rows::Base64DecodeWrites,
                                     rows::Base64EncodeRoutine,
                                     rows::Base64DecodeRoutine,
                                     rows::NoKey,
                                     rows::AllInput,
                                     0};

}  // namespace qx
