// The steps of one single-method call for one method row: the checks in the
// fixed order, the capacity rule, then the routine.
#pragma once

#include "QXEncodeCli.h"
#include "api/call.h"
#include "api/method_table.h"
#include "api/text_pair.h"

#if defined(__GNUC__)
#  define QX_INLINE inline __attribute__((always_inline))
#else
#  define QX_INLINE inline
#endif

namespace qx {

template <const MethodRow& Row, Operation Op>
QX_INLINE std::int32_t RunCall(const Call& c) {
  if constexpr (!IsGeneral(Op) && !Row.Has(Reversible)) {
    return ResultError;
  } else if constexpr (IsDecoding(Op) && Row.Has(OneWay)) {
    return Row.decode(c);
  } else {
    if (c.input == nullptr || c.output == nullptr) return ResultError;
    if (Row.Has(NeedsKey) && c.key == nullptr) return ResultError;
    if (c.inputLength < 0) return ResultError;

    constexpr bool wrapped =
        Row.Has(TextWrapped) && (Op == Operation::EncryptText || Op == Operation::DecryptText);
    constexpr bool decoding = IsDecoding(Op);
    const std::int64_t n = c.inputLength;
    const std::int64_t least = wrapped ? (decoding ? Base64DecodeTest(n) : Base64EncodeTest(n))
                                       : (decoding ? Row.decodeTest(n) : Row.encodeTest(n));
    if (c.capacity < least) return ResultError;

    if constexpr (Op == Operation::DecryptText && Row.Has(EmptyText)) {
      if (c.inputLength == 0) {
        if (c.capacity < 1) return ResultError;
        c.output[0] = 0;
        return 0;
      }
    }
    if constexpr (wrapped) {
      return decoding ? DecryptTextWrapped(Row.decode, c) : EncryptTextWrapped(Row.encode, c);
    } else if constexpr (decoding) {
      if (Row.decodeWrites(c) > c.capacity) return ResultError;
      return Row.decode(c);
    } else {
      if (Row.encodeWrites(c) > c.capacity) return ResultError;
      return Row.encode(c);
    }
  }
}

}  // namespace qx
