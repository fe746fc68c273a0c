// QX2HsReEncode and QX2HsReEncodeExt, documented in QXEncodeCli.h.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "QXEncodeCli.h"
#include "api/decode_aside.h"
#include "api/dispatch.h"
#include "api/overlap.h"
#include "common/stack_scrub.h"
#include "hs/hs_encoder.h"
#include "settings/settings.h"

namespace {

std::int32_t HsReEncode(const char* input, std::int32_t inputLength, char* output,
                        std::int32_t capacity, std::int32_t method, const char* key,
                        std::int32_t keyLength, const std::uint32_t* hsKey) {
  if (output == nullptr || capacity < QX_HS_FORM_BYTES) return ResultError;
  std::memset(output, 0, static_cast<std::size_t>(capacity));

  return qx::DecodeAside(method, input, inputLength, output, capacity, key, keyLength,
                         [&](const std::uint8_t* plain, std::int32_t d) {
                           const std::uint32_t* pair = hsKey != nullptr ? hsKey : qx::DefaultHsKey;
                           qx::HsConvert(pair[0], pair[1], reinterpret_cast<const char*>(plain),
                                         output);
                           return d;
                         });
}

// Both exports: the method first, then the overlaps its decoding cannot see.
std::int32_t HsExport(const char* input, std::int32_t inputLength, char* output,
                      std::int32_t capacity, std::int32_t method, const char* key,
                      std::int32_t keyLength, const std::uint32_t* hsKey) {
  // A wrong code must not give the empty password's form.
  if (qx::RowOf(method) == nullptr) return ResultError;
  if (qx::HsRefusedOverlap(input, inputLength, output, capacity, method, key, keyLength, hsKey)) {
    return ResultError;
  }
  constexpr std::size_t scrub =
      qx::StackScrubDepth(std::max(qx::HsStackBytes, qx::DeepestScrub(qx::Methods{})));
  return qx::Scrubbed(scrub, [&] {
    return qx::Guarded([&]() -> std::int32_t {
      return HsReEncode(input, inputLength, output, capacity, method, key, keyLength, hsKey);
    });
  });
}

}  // namespace

extern "C" QXAPI int32_t QXCALL QX2HsReEncode(const char* input, int32_t inputLength, char* output,
                                              int32_t capacity, int32_t method, const char* key,
                                              int32_t keyLength) {
  return HsExport(input, inputLength, output, capacity, method, key, keyLength, nullptr);
}

extern "C" QXAPI int32_t QXCALL QX2HsReEncodeExt(const char* input, int32_t inputLength,
                                                 char* output, int32_t capacity, int32_t method,
                                                 const char* key, int32_t keyLength,
                                                 const uint32_t* hsKey) {
  return HsExport(input, inputLength, output, capacity, method, key, keyLength, hsKey);
}
