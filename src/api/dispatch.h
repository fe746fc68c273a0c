// The method code picks a row of the method table (method_table.h); each
// operation is compiled with only its own steps for each row (run_call.h).
#pragma once

#include <cstdint>

#include "QXEncodeCli.h"
#include "api/call.h"
#include "api/method_table.h"
#include "api/run_call.h"

namespace qx {

template <Operation Op, bool Scrub = true>
QX_INLINE std::int32_t Dispatch(std::int32_t method, const Call& call) {
  switch (method) {
    case MethodDes:
      return RunCall<Des, Op, Scrub>(call);
    case MethodDigest:
      return RunCall<Digest, Op, Scrub>(call);
    case MethodAes:
      return RunCall<Aes, Op, Scrub>(call);
    case MethodBase64:
      return RunCall<Base64, Op, Scrub>(call);
    case MethodLetterBlock:
      return RunCall<LetterBlock, Op, Scrub>(call);
    case MethodKeyedCbc:
      return RunCall<KeyedCbc, Op, Scrub>(call);
    default:
      // Unknown: nothing is checked or written.
      return IsGeneral(Op) ? 0 : ResultError;
  }
}

// The caller's arguments as bytes. Only DecryptText writes its input, and its
// export takes it non-const.
inline Call MakeCall(const char* input, std::int32_t inputLength, char* output,
                     std::int32_t capacity, const char* key, std::int32_t keyLength) {
  return {const_cast<std::uint8_t*>(reinterpret_cast<const std::uint8_t*>(input)),
          inputLength,
          reinterpret_cast<std::uint8_t*>(output),
          capacity,
          reinterpret_cast<const std::uint8_t*>(key),
          keyLength};
}

// The internal inverse of QXEncode, not exported: used by the re-encoding
// operations (exports.cpp).
std::int32_t QXDecode(std::int32_t method, const char* input, std::int32_t inputLength,
                      char* output, std::int32_t capacity, const char* key, std::int32_t keyLength);

// Runs an operation so that nothing thrown inside can cross the C boundary.
template <typename Body>
std::int32_t Guarded(Body body) noexcept {
  try {
    return body();
  } catch (...) {
    return ResultError;
  }
}

}  // namespace qx
