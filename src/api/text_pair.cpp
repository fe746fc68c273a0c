#include "api/text_pair.h"

#include <cstddef>
#include <cstring>

#include "QXEncodeCli.h"
#include "codec/base64.h"
#include "common/scratch.h"

namespace qx {
namespace {

using Codec = std::int32_t (*)(const std::uint8_t*, std::int32_t, std::uint8_t*);

// -1 when no scratch copy can be had; otherwise the codec's result.
std::int32_t ThroughScratch(Codec codec, const std::uint8_t* source, std::int32_t length,
                            std::uint8_t* destination) {
  const auto size = static_cast<std::size_t>(length);
  ScratchBuffer scratch(size + 1);
  if (scratch.data() == nullptr) return -1;
  std::memcpy(scratch.data(), source, size);
  return codec(scratch.data(), length, destination);
}

}  // namespace

std::int32_t EncryptTextWrapped(Routine encrypt, const Call& call) {
  if (Base64TextBytes(call.inputLength) > call.capacity) return ResultError;
  encrypt(call);
  return ThroughScratch(Base64Encode, call.output, call.inputLength, call.output);
}

std::int32_t DecryptTextWrapped(Routine decrypt, const Call& call) {
  // The decoder refuses an empty text anyway; its first byte is not read.
  if (call.inputLength <= 0 || call.input[0] == 0) return ResultError;
  const std::int32_t m = ThroughScratch(Base64Decode, call.input, call.inputLength, call.input);
  if (m < 0) return ResultError;
  // m <= 3n/4, which the capacity test already covers.
  const Call raw = {call.input, m, call.output, call.capacity, call.key, call.keyLength};
  decrypt(raw);
  return m;
}

}  // namespace qx
