#include "api/method_table.h"
#include "codec/base64.h"

namespace qx {
namespace {

std::int64_t EncodeWrites(const Call& call) { return Base64TextBytes(call.inputLength); }

// A refused text writes nothing; the routine then reports the refusal.
std::int64_t DecodeWrites(const Call& call) {
  const std::int32_t count = Base64DecodedCount(call.input, call.inputLength);
  return count < 0 ? 0 : std::int64_t{count} + 1;
}

std::int32_t Encode(const Call& call) {
  return Base64Encode(call.input, call.inputLength, call.output);
}

std::int32_t Decode(const Call& call) {
  return Base64Decode(call.input, call.inputLength, call.output);
}

}  // namespace

const MethodEntry Base64Method = {
    true,         false,        true,   false, Base64EncodeTest, Base64DecodeTest,
    EncodeWrites, DecodeWrites, Encode, Decode};

}  // namespace qx
