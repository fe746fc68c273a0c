#include "api/run_method.h"
#include "api/text_wrap.h"

namespace qx {

std::int32_t EncryptTextWrapped(std::int32_t (*encode)(const Call&), const Call& call) {
  if (Base64TextBytes(call.inputLength) > call.capacity) return ResultError;
  encode(call);
  return Base64Wrap(call.output, call.inputLength, call.output);
}

std::int32_t DecryptTextWrapped(std::int32_t (*decode)(const Call&), std::uint8_t* input,
                                const Call& call) {
  const std::int32_t m = Base64Unwrap(input, call.inputLength, input);
  if (m < 0) return ResultError;
  // m <= 3n/4, which the capacity test already covers.
  const Call decrypt = {input, m, call.output, call.capacity, call.key, call.keyLength};
  decode(decrypt);
  return m;
}

}  // namespace qx
