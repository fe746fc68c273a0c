#include "api/run_method.h"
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

// No key; offered by every export; its text is its own, so it is not wrapped.
constexpr MethodEntry Base64Entry = {
    false,        true,         false,  true,  Base64EncodeTest, Base64DecodeTest,
    EncodeWrites, DecodeWrites, Encode, Decode};

}  // namespace

std::int32_t DispatchBase64(const Request& request) { return RunMethod<Base64Entry>(request); }

}  // namespace qx
