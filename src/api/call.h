// One call of a single-method operation, as the dispatcher and the method
// routines see it.
#pragma once

#include <cstdint>

namespace qx {

enum class Operation { Encode, Decode, Encrypt, Decrypt, EncryptText, DecryptText };

constexpr bool IsDecoding(Operation op) {
  return op == Operation::Decode || op == Operation::Decrypt || op == Operation::DecryptText;
}

// QXEncode and its inverse know every method; the other four offer only the
// reversible ones.
constexpr bool IsGeneral(Operation op) {
  return op == Operation::Encode || op == Operation::Decode;
}

// The caller's arguments as bytes. input is written only by DecryptText with
// the Base64-wrapped methods, which decode the text in place.
struct Call {
  std::uint8_t* input;
  std::int32_t inputLength;
  std::uint8_t* output;
  std::int32_t capacity;
  const std::uint8_t* key;
  std::int32_t keyLength;
};

}  // namespace qx
