// The method code picks a row of the method table (method_table.h); each
// operation is compiled with only its own steps for each row (run_call.h).
#pragma once

#include <cstdint>

#include "QXEncodeCli.h"
#include "api/call.h"
#include "api/method_table.h"
#include "api/run_call.h"

namespace qx {

template <Operation Op, bool Scrub, const MethodRow& Row, const MethodRow&... Rest>
QX_INLINE std::int32_t DispatchAmong(std::int32_t method, const Call& call) {
  if (method == Row.code) return RunCall<Row, Op, Scrub>(call);
  if constexpr (sizeof...(Rest) == 0) {
    // Unknown: nothing is checked or written.
    return IsGeneral(Op) ? 0 : ResultError;
  } else {
    return DispatchAmong<Op, Scrub, Rest...>(method, call);
  }
}

template <Operation Op, bool Scrub, const MethodRow&... Rows>
QX_INLINE std::int32_t DispatchIn(MethodList<Rows...>, std::int32_t method, const Call& call) {
  return DispatchAmong<Op, Scrub, Rows...>(method, call);
}

template <Operation Op, bool Scrub = true>
QX_INLINE std::int32_t Dispatch(std::int32_t method, const Call& call) {
  return DispatchIn<Op, Scrub>(Methods{}, method, call);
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
