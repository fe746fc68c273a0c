// QXReEncode, documented in QXEncodeCli.h.
#include <cstddef>
#include <cstring>

#include "QXEncodeCli.h"
#include "api/dispatch.h"
#include "api/overlap.h"
#include "common/scratch.h"
#include "common/stack_scrub.h"
#include "common/wipe.h"

extern "C" QXAPI int32_t QXCALL QXReEncode(const char* input, int32_t inputLength, char* output,
                                           int32_t capacity, int32_t fromMethod,
                                           const char* fromKey, int32_t fromKeyLength,
                                           int32_t toMethod, const char* toKey,
                                           int32_t toKeyLength) {
  // A wrong code must not turn into the empty value's form: refused before
  // anything else is looked at.
  if (qx::RowOf(fromMethod) == nullptr || qx::RowOf(toMethod) == nullptr) return ResultError;
  if (qx::ReEncodeRefusedOverlap(output, capacity, fromMethod, toMethod, toKey, toKeyLength)) {
    return ResultError;
  }
  return qx::Scrubbed(qx::StackScrubMost, [&] {
    return qx::Guarded([&]() -> std::int32_t {
      const std::int32_t d =
          qx::QXDecode(fromMethod, input, inputLength, output, capacity, fromKey, fromKeyLength);
      if (d < 0) return d;

      qx::ScratchBuffer plain(static_cast<std::size_t>(d) + 1);
      if (plain.data() == nullptr) {
        // The plaintext must not stay behind in a buffer the host may log.
        qx::Wipe(output, static_cast<std::size_t>(capacity));
        return ResultError;
      }
      std::memcpy(plain.data(), output, static_cast<std::size_t>(d));
      std::memset(output, 0, static_cast<std::size_t>(capacity));
      const qx::Call encode = {plain.data(),
                               d,
                               reinterpret_cast<std::uint8_t*>(output),
                               capacity,
                               reinterpret_cast<const std::uint8_t*>(toKey),
                               toKeyLength};
      return qx::Dispatch<qx::Operation::Encode, false>(toMethod, encode);
    });
  });
}
