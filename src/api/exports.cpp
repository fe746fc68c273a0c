// The single-method exports, each documented in QXEncodeCli.h, and the
// internal decoder of the re-encodings.
#include "QXEncodeCli.h"
#include "api/dispatch.h"

namespace qx {

// Nothing is caught here, so an exception reaches the caller, which has to run this inside Guarded
// as the re-encoding exports do.
std::int32_t QXDecode(std::int32_t method, const char* input, std::int32_t inputLength,
                      char* output, std::int32_t capacity, const char* key,
                      std::int32_t keyLength) {
  // Decoding never writes its input; only the text pair decodes in place.
  // Its callers scrub the stack once at their end.
  return Dispatch<Operation::Decode, false>(
      method, MakeCall(input, inputLength, output, capacity, key, keyLength));
}

}  // namespace qx

namespace {

// The shared body of the five exports below. Op is a template argument, so each export gets its
// own Dispatch instantiation, and Scrub keeps its default of true, unlike in QXDecode.
template <qx::Operation Op>
std::int32_t Run(std::int32_t method, const char* input, std::int32_t inputLength, char* output,
                 std::int32_t capacity, const char* key, std::int32_t keyLength) {
  return qx::Guarded([&] {
    // Capturing by reference is enough because Guarded runs the lambda before Run returns.
    return qx::Dispatch<Op>(method,
                            qx::MakeCall(input, inputLength, output, capacity, key, keyLength));
  });
}

}  // namespace

extern "C" {

// An unknown method code gives 0 here, while the other four exports answer it with ResultError; in
// both cases output is left untouched.
QXAPI int32_t QXCALL QXEncode(int32_t method, const char* input, int32_t inputLength, char* output,
                              int32_t capacity, const char* key, int32_t keyLength) {
  return Run<qx::Operation::Encode>(method, input, inputLength, output, capacity, key, keyLength);
}

QXAPI int32_t QXCALL QXEncrypt(int32_t method, const char* input, int32_t inputLength, char* output,
                               int32_t capacity, const char* key, int32_t keyLength) {
  return Run<qx::Operation::Encrypt>(method, input, inputLength, output, capacity, key, keyLength);
}

// The digest and keyed CBC rows lack the Reversible flag, so this operation does not offer them.
QXAPI int32_t QXCALL QXDecrypt(int32_t method, const char* input, int32_t inputLength, char* output,
                               int32_t capacity, const char* key, int32_t keyLength) {
  return Run<qx::Operation::Decrypt>(method, input, inputLength, output, capacity, key, keyLength);
}

QXAPI int32_t QXCALL QXEncryptText(int32_t method, const char* input, int32_t inputLength,
                                   char* output, int32_t capacity, const char* key,
                                   int32_t keyLength) {
  return Run<qx::Operation::EncryptText>(method, input, inputLength, output, capacity, key,
                                         keyLength);
}

// The input is non-const because the DES and AES rows are TextWrapped: their Base64 text is
// decoded in place, so the caller's text does not survive the call.
QXAPI int32_t QXCALL QXDecryptText(int32_t method, char* input, int32_t inputLength, char* output,
                                   int32_t capacity, const char* key, int32_t keyLength) {
  return Run<qx::Operation::DecryptText>(method, input, inputLength, output, capacity, key,
                                         keyLength);
}

}  // extern "C"
