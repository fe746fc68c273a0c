// Checks and dispatch shared by the single-method operations.
#pragma once

#include <cstdint>

namespace qx {

enum class Operation { Encode, Decode, Encrypt, Decrypt, EncryptText, DecryptText };

// Checks the arguments in the fixed order, applies the capacity rule and runs
// the method's routine. input is written only by DecryptText with the
// Base64-wrapped methods, which decode the text in place.
std::int32_t Dispatch(Operation operation, std::int32_t method, std::uint8_t* input,
                      std::int32_t inputLength, std::uint8_t* output, std::int32_t capacity,
                      const std::uint8_t* key, std::int32_t keyLength);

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
    return -1;
  }
}

}  // namespace qx
