/*
 * Answers what a stored value is, or becomes, by passing its bytes to the source and target forms
 * of one conversion, which is held by reference and must outlive the object.
 */
#include "db/row_forms.h"

namespace qxencode {

Result RowForms::Convert(const SecretBytes& value, Scratch& s, SecretBytes& out,
                         TextCount& text) const {
  return qxencode::Convert(c_, value.data(), value.size(), s, out, text);
}

bool RowForms::IsOld(const SecretBytes& value, Scratch& s, SecretBytes& plain) const {
  // The text check runs only after a successful decode, since plain has no meaning before it.
  return c_.source->Decode(value.data(), value.size(), c_.lenient, s, plain).ok() &&
         LooksLikeText(plain.data(), plain.size());
}

Result RowForms::MakeNew(const SecretBytes& plain, Scratch& s, SecretBytes& out) const {
  return c_.target->Make(plain.data(), plain.size(), s, out);
}

bool RowForms::IsNew(const SecretBytes& value, Scratch& s, SecretBytes& plain) const {
  return c_.target->Holds(value.data(), value.size(), s, plain) &&
         (!NewDecodes() || LooksLikeText(plain.data(), plain.size()));
}

}  // namespace qxencode
