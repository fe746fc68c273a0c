// The steps of one single-method call for one method row: the checks in the
// fixed order, the capacity rule, the overlaps the row serves, then the
// routine, and for the exports the scrub of the stack the call used.
#pragma once

#include <cstddef>

#include "QXEncodeCli.h"
#include "api/call.h"
#include "api/method_table.h"
#include "api/overlap.h"
#include "api/text_pair.h"
#include "common/stack_scrub.h"

#if defined(__GNUC__)
#  define QX_INLINE inline __attribute__((always_inline))
#else
#  define QX_INLINE inline
#endif

namespace qx {

// An input inside the bytes a call writes is served only where the row's
// routines read or copy all of it first; see overlap.h.
template <const MethodRow& Row>
QX_INLINE bool InputOverlapRefused(const Call& c, std::int64_t writes) {
  if constexpr (Row.Has(AnyInputOverlap)) {
    return false;
  } else {
    if (Row.Has(InPlace) && c.input == c.output) return false;
    return overlap::Meet(overlap::Of(c.input, Row.inputExtent(c.input, c.inputLength)),
                         overlap::Of(c.output, writes));
  }
}

template <const MethodRow& Row, Operation Op>
QX_INLINE std::int32_t RunSteps(const Call& c) {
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
    if constexpr (wrapped || decoding || !Row.Has(WritesCoverTest)) {
      const std::int64_t least = wrapped ? (decoding ? Base64DecodeTest(n) : Base64EncodeTest(n))
                                         : (decoding ? Row.decodeTest(n) : Row.encodeTest(n));
      if (c.capacity < least) return ResultError;
    }

    if constexpr (Op == Operation::DecryptText && Row.Has(EmptyText)) {
      if (c.inputLength == 0) {
        if (c.capacity < 1) return ResultError;
        c.output[0] = 0;
        return 0;
      }
    }
    if constexpr (wrapped) {
      // What the pair may write, bounded by the input as well as the capacity,
      // so that more room never turns a served call into a refused one.
      const std::int64_t bound = decoding ? n + 1 : Base64TextBytes(n);
      if (InputOverlapRefused<Row>(c, c.capacity < bound ? c.capacity : bound)) return ResultError;
      if constexpr (decoding) {
        // The text is decoded in place before the key is read.
        if (overlap::Meet(overlap::Of(c.input, n),
                          overlap::Of(c.key, Row.keyExtent(c.key, c.keyLength))))
          return ResultError;
        return DecryptTextWrapped(Row.decode, c);
      } else {
        return EncryptTextWrapped(Row.encode, c);
      }
    } else {
      if constexpr (decoding && !Row.Has(TextInput)) {
        // The exact count may take a pass over the input. The capacity the
        // header gives a caller covers the most any n bytes decode to, so
        // with that much room and no overlap the count cannot refuse.
        const std::int64_t most = QXDecodeCapacity(Row.code, n);
        if (c.capacity >= most && !InputOverlapRefused<Row>(c, most)) return Row.decode(c);
      }
      const std::int64_t writes = decoding ? Row.decodeWrites(c) : Row.encodeWrites(c);
      if (writes > c.capacity || InputOverlapRefused<Row>(c, writes)) return ResultError;
      return decoding ? Row.decode(c) : Row.encode(c);
    }
  }
}

// Exports scrub the stack after a method that may leave a key or plaintext
// there; the re-encodings, which scrub once at their end, call without.
template <const MethodRow& Row, Operation Op, bool Scrub>
QX_INLINE std::int32_t RunCall(const Call& c) {
  constexpr std::size_t scrub = Scrub ? StackScrubDepth(Row.scrubBytes) : 0;
  if constexpr (scrub == 0) {
    return RunSteps<Row, Op>(c);
  } else {
    // A copy, so that only the scrubbed arms store the call in memory.
    return Scrubbed(scrub, [c] { return RunSteps<Row, Op>(c); });
  }
}

}  // namespace qx
