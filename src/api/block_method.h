// The dispatch of a block-cipher method whose output is exactly as long as
// its input (methods 1 and 3): the same tests, counts and results, only the
// two buffer routines differ.
#pragma once

#include "api/run_method.h"

namespace qx {

using BufferRoutine = void (*)(const std::uint8_t* input, std::int32_t length, std::uint8_t* output,
                               const std::uint8_t* key, std::int32_t keyLength);

template <BufferRoutine Encrypt, BufferRoutine Decrypt>
struct BlockMethod {
  static std::int64_t Writes(const Call& call) { return call.inputLength; }

  static std::int32_t Encode(const Call& call) {
    Encrypt(call.input, call.inputLength, call.output, call.key, call.keyLength);
    return call.inputLength;
  }

  static std::int32_t Decode(const Call& call) {
    Decrypt(call.input, call.inputLength, call.output, call.key, call.keyLength);
    return call.inputLength;
  }

  // Needs a key, offered by every export, Base64-wrapped by the text pair,
  // whose decoder answers the empty text with the empty text.
  static constexpr MethodEntry Entry = {true,       true,   true,   true,   SameLength,
                                        SameLength, Writes, Writes, Encode, Decode};

  static std::int32_t Dispatch(const Request& request) { return RunMethod<Entry>(request); }
};

}  // namespace qx
