#include "api/method_table.h"
#include "cipher/des_method.h"

namespace qx {
namespace {

std::int64_t Writes(const Call& call) { return call.inputLength; }

std::int32_t Encode(const Call& call) {
  DesEncryptBuffer(call.input, call.inputLength, call.output, call.key, call.keyLength);
  return call.inputLength;
}

std::int32_t Decode(const Call& call) {
  DesDecryptBuffer(call.input, call.inputLength, call.output, call.key, call.keyLength);
  return call.inputLength;
}

}  // namespace

const MethodEntry DesMethod = {true,       true,   true,   true,   SameLength,
                               SameLength, Writes, Writes, Encode, Decode};

}  // namespace qx
