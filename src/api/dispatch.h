// Checks and dispatch shared by the single-method operations.
#pragma once

#include <cstdint>

#include "QXEncodeCli.h"
#include "api/method_table.h"

namespace qx {

// Checks the arguments in the fixed order, applies the capacity rule and runs
// the method's routine. input is written only by DecryptText with the
// Base64-wrapped methods, which decode the text in place.
// Inline, so that each export goes straight to the method's dispatch.
inline std::int32_t Dispatch(Operation op, std::int32_t method, std::uint8_t* input,
                             std::int32_t inputLength, std::uint8_t* output, std::int32_t capacity,
                             const std::uint8_t* key, std::int32_t keyLength) {
  const Request r = {op, input, inputLength, output, capacity, key, keyLength};
  switch (method) {
    case MethodDes:
      return DispatchDes(r);
    case MethodDigest:
      // Answered before anything is checked: a digest cannot be undone.
      return op == Operation::Decode ? ResultIrreversible : DispatchDigest(r);
    case MethodAes:
      return DispatchAes(r);
    case MethodBase64:
      return DispatchBase64(r);
    case MethodLetterBlock:
      return DispatchLetterBlock(r);
    case MethodKeyedCbc:
      return DispatchKeyedCbc(r);
    default:
      // Unknown: nothing is checked or written.
      return op == Operation::Encode || op == Operation::Decode ? 0 : ResultError;
  }
}

// The internal inverse of QXEncode, not exported: used by the re-encoding
// operations.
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
