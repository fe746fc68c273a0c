// Which overlaps of input, key and output a call serves. A served overlap
// gives exactly the result and bytes of the same call with separate buffers;
// any other is refused with ResultError before anything is written.
//
// Every routine reads the whole key before it writes the output, so a key
// anywhere in the output is served. An input in the output is served where
// the routine reads it all (or copies it) before writing: method 2 and
// method 6 for any overlap, methods 1 and 3 when input and output start at
// the same byte. Refused: an input in the output for methods 4 and 5 or at
// any other offset for methods 1 and 3; a key in the input that
// QXDecryptText decodes in place; for QXReEncode, a toKey in the output
// (cleared before the encoding reads it); for the Hs conversions, any of
// input, key and hsKey in the output (cleared before decoding).
//
// The single-method calls are checked in run_call.h, after the argument and
// capacity checks, against the bytes the call will write as counted before
// writing (for the text pair, the most it may write): more room never turns
// a served call into a refused one. The re-encodings check here first what
// their decoding cannot see; their checks return false wherever the call is
// refused or ignored anyway, so they never change its order of checks.
#pragma once

#include <cstdint>
#include <cstring>

#include "QXEncodeCli.h"
#include "api/method_table.h"

namespace qx {
namespace overlap {

struct Span {
  std::uintptr_t begin;
  std::uintptr_t end;
};

inline Span Of(const void* p, std::int64_t n) {
  const auto at = reinterpret_cast<std::uintptr_t>(p);
  return {at, at + static_cast<std::uintptr_t>(n > 0 ? n : 0)};
}

// Empty spans overlap nothing.
inline bool Meet(Span a, Span b) {
  return a.begin < a.end && b.begin < b.end && a.begin < b.end && b.begin < a.end;
}

inline bool KeyNeeded(std::int32_t method) {
  const MethodRow* row = RowOf(method);
  return row != nullptr && row->Has(NeedsKey);
}

inline bool Known(std::int32_t method) { return RowOf(method) != nullptr; }

// The key bytes a method reads (its NUL included where it reads a text).
inline std::int64_t KeyExtent(std::int32_t method, const char* key, std::int32_t keyLength) {
  const std::int64_t given = keyLength > 0 ? keyLength : 0;
  switch (method) {
    case MethodDes:
      return given < 8 ? given : 8;
    case MethodAes:
      return given < 32 ? given : 32;
    case MethodLetterBlock: {
      std::int64_t k = 0;
      while (k < 10 && key[k] != '\0') ++k;
      return k < 10 ? k + 1 : k;
    }
    case MethodKeyedCbc:
      return keyLength >= 32 ? given : static_cast<std::int64_t>(std::strlen(key)) + 1;
    default:
      return 0;
  }
}

// The input bytes a method reads; method 6 looks at input[0] even when empty.
inline std::int64_t InputExtent(std::int32_t method, const char* input, std::int32_t inputLength) {
  if (method == MethodLetterBlock) return static_cast<std::int64_t>(std::strlen(input)) + 1;
  if (method == MethodKeyedCbc && inputLength == 0) return 1;
  return inputLength;
}

}  // namespace overlap

// QXReEncode: its decoding is checked as QXDecode's (run_call.h); the output
// is then cleared before the encoding reads its toKey.
inline bool ReEncodeRefusedOverlap(const char* output, std::int32_t capacity,
                                   std::int32_t fromMethod, std::int32_t toMethod,
                                   const char* toKey, std::int32_t toKeyLength) {
  using namespace overlap;
  if (fromMethod == MethodDigest || output == nullptr) return false;
  return KeyNeeded(toMethod) && toKey != nullptr &&
         Meet(Of(toKey, KeyExtent(toMethod, toKey, toKeyLength)), Of(output, capacity));
}

// The Hs conversions clear the output before they decode.
inline bool HsRefusedOverlap(const char* input, std::int32_t inputLength, const char* output,
                             std::int32_t capacity, std::int32_t method, const char* key,
                             std::int32_t keyLength, const std::uint32_t* hsKey) {
  using namespace overlap;
  if (output == nullptr || capacity < 25) return false;
  const Span out = Of(output, capacity);
  if (hsKey != nullptr && Meet(Of(hsKey, 2 * sizeof(std::uint32_t)), out)) return true;
  if (!Known(method) || method == MethodDigest) return false;
  if (KeyNeeded(method) && key != nullptr &&
      Meet(Of(key, KeyExtent(method, key, keyLength)), out)) {
    return true;
  }
  return input != nullptr && inputLength >= 0 &&
         Meet(Of(input, InputExtent(method, input, inputLength)), out);
}

}  // namespace qx
