#include "api/dispatch.h"

#include "QXEncodeCli.h"
#include "api/method_table.h"

namespace qx {

std::int32_t QXDecode(std::int32_t method, const char* input, std::int32_t inputLength,
                      char* output, std::int32_t capacity, const char* key,
                      std::int32_t keyLength) {
  // Decoding never writes its input; only the text pair decodes in place.
  return Dispatch(Operation::Decode, method,
                  const_cast<std::uint8_t*>(reinterpret_cast<const std::uint8_t*>(input)),
                  inputLength, reinterpret_cast<std::uint8_t*>(output), capacity,
                  reinterpret_cast<const std::uint8_t*>(key), keyLength);
}

}  // namespace qx
