#include "api/run_method.h"
#include "cipher/keyed_cbc.h"
#include "codec/base64.h"

namespace qx {
namespace {

// An input whose first byte is NUL is empty: the routines write nothing.
std::int64_t EncodeWrites(const Call& call) {
  if (call.input[0] == 0) return 0;
  return Base64TextBytes(call.inputLength > 16 ? call.inputLength : 16);
}

std::int64_t DecodeWrites(const Call& call) {
  if (call.input[0] == 0) return 0;
  const std::int32_t d = Base64DecodedCount(call.input, call.inputLength);
  return d < 0 ? 0 : std::int64_t{d} + 1;
}

std::int32_t Encode(const Call& call) {
  return KeyedCbcEncode(call.input, call.inputLength, call.output, call.key, call.keyLength);
}

std::int32_t Decode(const Call& call) {
  return KeyedCbcDecode(call.input, call.inputLength, call.output, call.key, call.keyLength);
}

// Needs a key; offered by QXEncode and its inverse only.
constexpr MethodEntry KeyedCbcEntry = {
    true,         false,        false,  false, Base64EncodeTest, Base64DecodeTest,
    EncodeWrites, DecodeWrites, Encode, Decode};

}  // namespace

std::int32_t DispatchKeyedCbc(const Request& request) { return RunMethod<KeyedCbcEntry>(request); }

}  // namespace qx
