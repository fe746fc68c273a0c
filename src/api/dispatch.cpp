#include "api/dispatch.h"

#include "QXEncodeCli.h"
#include "api/method_table.h"
#include "api/text_wrap.h"
#include "codec/base64.h"

namespace qx {
namespace {

bool IsDecoding(Operation op) {
  return op == Operation::Decode || op == Operation::Decrypt || op == Operation::DecryptText;
}

// Methods whose ciphertext the text pair carries as Base64.
bool Wrapped(Operation op, const MethodEntry& entry) {
  return entry.textWrapped && (op == Operation::EncryptText || op == Operation::DecryptText);
}

std::int64_t CapacityTest(Operation op, const MethodEntry& entry, bool wrapped, std::int64_t n) {
  if (wrapped) return op == Operation::EncryptText ? Base64EncodeTest(n) : Base64DecodeTest(n);
  return IsDecoding(op) ? entry.decodeTest(n) : entry.encodeTest(n);
}

std::int32_t EncryptText(const MethodEntry& entry, const Call& call) {
  if (Base64TextBytes(call.inputLength) > call.capacity) return ResultError;
  entry.encode(call);
  return Base64Wrap(call.output, call.inputLength, call.output);
}

std::int32_t DecryptText(const MethodEntry& entry, std::uint8_t* input, const Call& call) {
  const std::int32_t m = Base64Unwrap(input, call.inputLength, input);
  if (m < 0) return ResultError;
  // m <= 3n/4, which the capacity test already covers.
  const Call decrypt = {input, m, call.output, call.capacity, call.key, call.keyLength};
  entry.decode(decrypt);
  return m;
}

}  // namespace

std::int32_t Dispatch(Operation op, std::int32_t method, std::uint8_t* input,
                      std::int32_t inputLength, std::uint8_t* output, std::int32_t capacity,
                      const std::uint8_t* key, std::int32_t keyLength) {
  const bool general = op == Operation::Encode || op == Operation::Decode;
  if (op == Operation::Decode && method == MethodDigest) return ResultIrreversible;
  const MethodEntry* entry = FindMethod(method);
  if (entry == nullptr) return general ? 0 : ResultError;
  if (!general && !entry->reversible) return ResultError;

  if (input == nullptr || output == nullptr) return ResultError;
  if (entry->needsKey && key == nullptr) return ResultError;
  if (inputLength < 0) return ResultError;
  const bool wrapped = Wrapped(op, *entry);
  if (capacity < CapacityTest(op, *entry, wrapped, inputLength)) return ResultError;

  const Call call = {input, inputLength, output, capacity, key, keyLength};
  // The text decoders answer an empty input with the empty text.
  if (op == Operation::DecryptText && inputLength == 0 && (wrapped || method == MethodBase64)) {
    if (capacity < 1) return ResultError;
    output[0] = 0;
    return 0;
  }
  if (wrapped) {
    return op == Operation::EncryptText ? EncryptText(*entry, call)
                                        : DecryptText(*entry, input, call);
  }

  const bool decoding = IsDecoding(op);
  const std::int64_t writes = decoding ? entry->decodeWrites(call) : entry->encodeWrites(call);
  if (writes > capacity) return ResultError;
  return decoding ? entry->decode(call) : entry->encode(call);
}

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
