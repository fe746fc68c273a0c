// QXReEncode, documented in QXEncodeCli.h.
#include <cstdint>

#include "QXEncodeCli.h"
#include "api/decode_aside.h"
#include "api/dispatch.h"
#include "api/overlap.h"
#include "common/stack_scrub.h"

// Decodes the input under one method and hands the plaintext straight to a callback that encodes
// it under another into the caller's output. Unknown codes and an overlapping toKey are refused
// first, because the later steps rely on both.
extern "C" QXAPI int32_t QXCALL QXReEncode(const char* input, int32_t inputLength, char* output,
                                           int32_t capacity, int32_t fromMethod,
                                           const char* fromKey, int32_t fromKeyLength,
                                           int32_t toMethod, const char* toKey,
                                           int32_t toKeyLength) {
  // A wrong code must not turn into the empty value's form: refused before
  // anything else is looked at.
  if (qx::RowOf(fromMethod) == nullptr || qx::RowOf(toMethod) == nullptr) return ResultError;
  // The span tested is the whole capacity, not the bytes finally written: with capacity 100, a
  // toKey read from output + 90 is refused even for a 20-byte result.
  if (qx::ReEncodeRefusedOverlap(output, capacity, fromMethod, toMethod, toKey, toKeyLength)) {
    return ResultError;
  }
  // Either method may be any row, so the largest scrubBytes is used, 4096 from Des.
  return qx::Scrubbed(qx::StackScrubDepth(qx::DeepestScrub(qx::Methods{})), [&] {
    return qx::Guarded([&]() -> std::int32_t {
      // A decoding that succeeds has checked output and capacity.
      return qx::DecodeAside(fromMethod, input, inputLength, output, capacity, fromKey,
                             fromKeyLength, [&](std::uint8_t* plain, std::int32_t d) {
                               const qx::Call encode = {
                                   plain,
                                   d,
                                   reinterpret_cast<std::uint8_t*>(output),
                                   capacity,
                                   reinterpret_cast<const std::uint8_t*>(toKey),
                                   toKeyLength};
                               // False leaves out the per-method scrub, since the enclosing
                               // Scrubbed covers both steps.
                               return qx::Dispatch<qx::Operation::Encode, false>(toMethod, encode);
                             });
    });
  });
}
