// The single-method exports. Each is documented in QXEncodeCli.h.
#include "QXEncodeCli.h"
#include "api/dispatch.h"
#include "api/overlap.h"
#include "common/stack_scrub.h"

namespace {

using qx::Operation;

std::int32_t Run(Operation op, std::int32_t method, const char* input, std::int32_t inputLength,
                 char* output, std::int32_t capacity, const char* key, std::int32_t keyLength) {
  if (qx::RefusedOverlap(op, method, input, inputLength, output, capacity, key, keyLength)) {
    return ResultError;
  }
  return qx::Scrubbed(qx::StackScrubFor(method), [&] {
    return qx::Guarded([&] {
      // Only DecryptText writes its input, and its export takes it non-const.
      return qx::Dispatch(op, method,
                          const_cast<std::uint8_t*>(reinterpret_cast<const std::uint8_t*>(input)),
                          inputLength, reinterpret_cast<std::uint8_t*>(output), capacity,
                          reinterpret_cast<const std::uint8_t*>(key), keyLength);
    });
  });
}

}  // namespace

extern "C" {

QXAPI int32_t QXCALL QXEncode(int32_t method, const char* input, int32_t inputLength, char* output,
                              int32_t capacity, const char* key, int32_t keyLength) {
  return Run(Operation::Encode, method, input, inputLength, output, capacity, key, keyLength);
}

QXAPI int32_t QXCALL QXEncrypt(int32_t method, const char* input, int32_t inputLength, char* output,
                               int32_t capacity, const char* key, int32_t keyLength) {
  return Run(Operation::Encrypt, method, input, inputLength, output, capacity, key, keyLength);
}

QXAPI int32_t QXCALL QXDecrypt(int32_t method, const char* input, int32_t inputLength, char* output,
                               int32_t capacity, const char* key, int32_t keyLength) {
  return Run(Operation::Decrypt, method, input, inputLength, output, capacity, key, keyLength);
}

QXAPI int32_t QXCALL QXEncryptText(int32_t method, const char* input, int32_t inputLength,
                                   char* output, int32_t capacity, const char* key,
                                   int32_t keyLength) {
  return Run(Operation::EncryptText, method, input, inputLength, output, capacity, key, keyLength);
}

QXAPI int32_t QXCALL QXDecryptText(int32_t method, char* input, int32_t inputLength, char* output,
                                   int32_t capacity, const char* key, int32_t keyLength) {
  return Run(Operation::DecryptText, method, input, inputLength, output, capacity, key, keyLength);
}

}  // extern "C"
