#include "api/method_table.h"
#include "cipher/aes_method.h"

namespace qx {
namespace {

std::int64_t Writes(const Call& call) { return call.inputLength; }

std::int32_t Encode(const Call& call) {
  AesEncryptBuffer(call.input, call.inputLength, call.output, call.key, call.keyLength);
  return call.inputLength;
}

std::int32_t Decode(const Call& call) {
  AesDecryptBuffer(call.input, call.inputLength, call.output, call.key, call.keyLength);
  return call.inputLength;
}

}  // namespace

const MethodEntry AesMethod = {true,       true,   true,   true,   SameLength,
                               SameLength, Writes, Writes, Encode, Decode};

}  // namespace qx
