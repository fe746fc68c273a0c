// What the migration asks of the forms, in a store's terms: a row converted
// through the one conversion path, a value told to be of the old form or of
// the new one, the longest new value. The proof, the canonical check, the
// NUL rule and the count for the wrong-key judgement are the forms' own
// (forms/conversion.h); this only names what a row is.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result.h"
#include "core/scratch.h"
#include "core/secret.h"
#include "core/text_check.h"
#include "forms/conversion.h"

namespace qxencode {

class RowForms {
 public:
  explicit RowForms(const Conversion& c) : c_(c) {}

  // The new form of an old value, through the conversion path: its
  // plaintext is counted in text, and left in scratch.plain.
  Result Convert(const SecretBytes& value, Scratch& scratch, SecretBytes& out,
                 TextCount& text) const;
  // Whether value is in the old form: it decodes (canonical unless lenient)
  // to text, which plain then holds.
  bool IsOld(const SecretBytes& value, Scratch& scratch, SecretBytes& plain) const;
  // The new form of plain, proven.
  Result MakeNew(const SecretBytes& plain, Scratch& scratch, SecretBytes& out) const;
  // Whether value is in the new form: a value the new form holds, and, where
  // it decodes, to text (plain then holds it).
  bool IsNew(const SecretBytes& value, Scratch& scratch, SecretBytes& plain) const;
  // Whether the new form gives its plaintext back, so that IsNew fills plain.
  bool NewDecodes() const { return c_.target->row().decodes; }
  // The longest new value, in bytes, for stored values of at most
  // longestStored bytes.
  std::int64_t LongestNew(std::int64_t longestStored) const {
    return c_.target->MostMade(c_.source->MostDecoded(longestStored));
  }
  bool ChecksText() const { return c_.ChecksText(); }

 private:
  const Conversion& c_;
};

}  // namespace qxencode
