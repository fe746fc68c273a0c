// QX2HsReEncode and QX2HsReEncodeExt, documented in QXEncodeCli.h.
#include <cstddef>
#include <cstring>

#include "QXEncodeCli.h"
#include "api/dispatch.h"
#include "api/overlap.h"
#include "common/scratch.h"
#include "common/stack_scrub.h"
#include "common/wipe.h"
#include "hs/hs_encoder.h"
#include "settings/settings.h"

namespace {

constexpr std::int32_t HsFormBytes = 25;  // 24 digits and a NUL

std::int32_t HsReEncode(const char* input, std::int32_t inputLength, char* output,
                        std::int32_t capacity, std::int32_t method, const char* key,
                        std::int32_t keyLength, const std::uint32_t* hsKey) {
  if (output == nullptr || capacity < HsFormBytes) return ResultError;
  const std::size_t cleared = static_cast<std::size_t>(capacity);
  std::memset(output, 0, cleared);

  const std::int32_t d = qx::QXDecode(method, input, inputLength, output, capacity, key, keyLength);
  if (d < 0) return d;

  // Zero-filled one byte beyond the plaintext, so the encoder finds a NUL.
  qx::ScratchBuffer plain(static_cast<std::size_t>(d) + 1);
  if (plain.data() == nullptr) {
    // The plaintext must not stay behind in a buffer the host may log.
    qx::Wipe(output, cleared);
    return ResultError;
  }
  std::memcpy(plain.data(), output, static_cast<std::size_t>(d));
  std::memset(output, 0, cleared);

  const std::uint32_t* pair = hsKey != nullptr ? hsKey : qx::DefaultHsKey;
  qx::HsConvert(pair[0], pair[1], reinterpret_cast<const char*>(plain.data()), output);
  return d;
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
  return qx::Scrubbed(qx::StackScrubDepth(qx::HsStackBytes), [&] {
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
