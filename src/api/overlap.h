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

inline const std::uint8_t* Bytes(const char* p) { return reinterpret_cast<const std::uint8_t*>(p); }

// The key bytes a call with this row reads, where it reads any.
inline Span KeyOf(const MethodRow& row, const char* key, std::int32_t keyLength) {
  if (!row.Has(NeedsKey) || key == nullptr) return Of(key, 0);
  return Of(key, row.keyExtent(Bytes(key), keyLength));
}

}  // namespace overlap

// QXReEncode: its decoding is checked as QXDecode's (run_call.h); the output
// is then cleared before the encoding reads its toKey. Both methods are known.
inline bool ReEncodeRefusedOverlap(const char* output, std::int32_t capacity,
                                   std::int32_t fromMethod, std::int32_t toMethod,
                                   const char* toKey, std::int32_t toKeyLength) {
  using namespace overlap;
  if (fromMethod == MethodDigest || output == nullptr) return false;
  return Meet(KeyOf(*RowOf(toMethod), toKey, toKeyLength), Of(output, capacity));
}

// The Hs conversions clear the output before they decode. The method is known.
inline bool HsRefusedOverlap(const char* input, std::int32_t inputLength, const char* output,
                             std::int32_t capacity, std::int32_t method, const char* key,
                             std::int32_t keyLength, const std::uint32_t* hsKey) {
  using namespace overlap;
  if (output == nullptr || capacity < QX_HS_FORM_BYTES) return false;
  const Span out = Of(output, capacity);
  if (hsKey != nullptr && Meet(Of(hsKey, QX_HS_KEY_WORDS * sizeof(std::uint32_t)), out)) {
    return true;
  }
  if (method == MethodDigest) return false;
  const MethodRow& row = *RowOf(method);
  if (Meet(KeyOf(row, key, keyLength), out)) return true;
  return input != nullptr && inputLength >= 0 &&
         Meet(Of(input, row.inputExtent(Bytes(input), inputLength)), out);
}

}  // namespace qx
