// The checks and steps of one single-method call, for one method.
#pragma once

#include "QXEncodeCli.h"
#include "api/method_table.h"

namespace qx {

// The text pair of a Base64-wrapped method (text_pair.cpp).
std::int32_t EncryptTextWrapped(std::int32_t (*encode)(const Call&), const Call& call);
std::int32_t DecryptTextWrapped(std::int32_t (*decode)(const Call&), std::uint8_t* input,
                                const Call& call);

constexpr bool IsDecoding(Operation op) {
  return op == Operation::Decode || op == Operation::Decrypt || op == Operation::DecryptText;
}

// Checks in the fixed order, then the capacity rule, then the routine. The
// method code has been checked by the caller.
#if defined(__GNUC__)
#  define QX_INLINE inline __attribute__((always_inline))
#else
#  define QX_INLINE inline
#endif

template <const MethodEntry& Entry, Operation Op>
QX_INLINE std::int32_t RunOperation(const Request& r) {
  constexpr bool general = Op == Operation::Encode || Op == Operation::Decode;
  if constexpr (!general && !Entry.reversible) {
    return ResultError;
  } else {
    if (r.input == nullptr || r.output == nullptr) return ResultError;
    if (Entry.needsKey && r.key == nullptr) return ResultError;
    if (r.inputLength < 0) return ResultError;

    constexpr bool wrapped =
        Entry.textWrapped && (Op == Operation::EncryptText || Op == Operation::DecryptText);
    constexpr bool decoding = IsDecoding(Op);
    const std::int64_t n = r.inputLength;
    const std::int64_t least = wrapped ? (decoding ? Base64DecodeTest(n) : Base64EncodeTest(n))
                                       : (decoding ? Entry.decodeTest(n) : Entry.encodeTest(n));
    if (r.capacity < least) return ResultError;

    const Call call = {r.input, r.inputLength, r.output, r.capacity, r.key, r.keyLength};
    if (Op == Operation::DecryptText && Entry.emptyText && r.inputLength == 0) {
      if (r.capacity < 1) return ResultError;
      r.output[0] = 0;
      return 0;
    }
    if constexpr (wrapped) {
      return decoding ? DecryptTextWrapped(Entry.decode, r.input, call)
                      : EncryptTextWrapped(Entry.encode, call);
    } else if constexpr (decoding) {
      if (Entry.decodeWrites(call) > r.capacity) return ResultError;
      return Entry.decode(call);
    } else {
      if (Entry.encodeWrites(call) > r.capacity) return ResultError;
      return Entry.encode(call);
    }
  }
}

// One body per operation, so that each is compiled with only its own steps.
template <const MethodEntry& Entry>
std::int32_t RunMethod(const Request& r) {
  switch (r.operation) {
    case Operation::Encode:
      return RunOperation<Entry, Operation::Encode>(r);
    case Operation::Decode:
      return RunOperation<Entry, Operation::Decode>(r);
    case Operation::Encrypt:
      return RunOperation<Entry, Operation::Encrypt>(r);
    case Operation::Decrypt:
      return RunOperation<Entry, Operation::Decrypt>(r);
    case Operation::EncryptText:
      return RunOperation<Entry, Operation::EncryptText>(r);
    case Operation::DecryptText:
      return RunOperation<Entry, Operation::DecryptText>(r);
  }
  return ResultError;
}

}  // namespace qx
