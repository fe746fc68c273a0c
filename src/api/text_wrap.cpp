/*
 * Converts between bytes and Base64 text by running the codec on a private copy of the source, so
 * the result may overwrite the source itself. The two entry points check their arguments and share
 * one helper.
 */
#include "api/text_wrap.h"

#include <cstddef>
#include <cstring>

#include "codec/base64.h"
#include "common/scratch.h"

namespace qx {
namespace {

using Codec = std::int32_t (*)(const std::uint8_t*, std::int32_t, std::uint8_t*);

std::int32_t ThroughScratch(Codec codec, const std::uint8_t* source, std::int32_t length,
                            std::uint8_t* destination) {
  const auto size = static_cast<std::size_t>(length);
  // Only length of the length + 1 zeroed bytes are filled, so a zero follows the copied data.
  ScratchBuffer scratch(size + 1);
  if (scratch.data() == nullptr) return -1;
  std::memcpy(scratch.data(), source, size);
  return codec(scratch.data(), length, destination);
}

}  // namespace

std::int32_t Base64Wrap(const std::uint8_t* source, std::int32_t length,
                        std::uint8_t* destination) {
  // Length 0 passes here, unlike in Base64Unwrap.
  if (source == nullptr || length < 0) return -1;
  return ThroughScratch(Base64Encode, source, length, destination);
}

std::int32_t Base64Unwrap(const std::uint8_t* source, std::int32_t length,
                          std::uint8_t* destination) {
  // An empty text is refused by the decoder anyway; its first byte is not read.
  if (source == nullptr || length <= 0 || source[0] == 0) return -1;
  return ThroughScratch(Base64Decode, source, length, destination);
}

}  // namespace qx
