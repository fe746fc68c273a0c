/*
 * Runs one value through decoding, the text count and making, where a missing source or target
 * form turns that step into a plain copy.
 */
#include "forms/conversion.h"

namespace qxencode {

Result Convert(const Conversion& c, const char* value, std::size_t n, Scratch& s, SecretBytes& out,
               TextCount& text) {
  if (c.source == nullptr) {
    if (c.target != nullptr) return c.target->Make(value, n, s, out);
    out.assign(value, value + n);
    return Result::Ok();
  }
  SecretBytes& plain = s.plain;
  const Result decoded = c.source->Decode(value, n, c.lenient, s, plain);
  if (c.ChecksText()) {
    if (decoded.ok()) {
      text.Add(plain.data(), plain.size());
    } else if (decoded.refused() && !c.lenient && c.source->Decode(value, n, true, s, plain).ok()) {
      text.Add(plain.data(), plain.size());
    }
  }
  // The lenient decoding above serves the count alone: the strict refusal is what the caller gets,
  // and out is left untouched.
  if (!decoded.ok()) return decoded;
  if (c.target == nullptr) {
    out.assign(plain.begin(), plain.end());
    return Result::Ok();
  }
  return c.target->Make(plain.data(), plain.size(), s, out);
}

}  // namespace qxencode
