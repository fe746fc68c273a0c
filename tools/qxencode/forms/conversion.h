// The one conversion path, shared by every command and every database: a
// value read is decoded by its form (its canonical form checked), its
// plaintext counted for the wrong-key judgement, and made into the target
// form (proven). Plaintexts read, or written, have no form.
#pragma once

#include <cstddef>

#include "core/result.h"
#include "core/scratch.h"
#include "core/text_check.h"
#include "forms/form.h"

namespace qxencode {

struct Conversion {
  const Form* source = nullptr;   // null: the values read are plaintexts
  const Form* target = nullptr;   // null: the plaintexts are what is written
  bool lenient = false;           // stored values read need not be in their canonical form
  bool binaryPlaintexts = false;  // plaintexts that are not text are no sign of a wrong key

  // Whether the plaintexts decoded are judged: a wrong key (or method)
  // turns passwords into noise that every reversible form still decodes.
  bool ChecksText() const { return source != nullptr && !binaryPlaintexts; }
};

// Replaces out with the new form of the n bytes at value. Where ChecksText,
// the plaintext is counted in text (that of a refused value too, decoded as
// the library does), and left in scratch.plain.
Result Convert(const Conversion& conversion, const char* value, std::size_t n, Scratch& scratch,
               SecretBytes& out, TextCount& text);

}  // namespace qxencode
