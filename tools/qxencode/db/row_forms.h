// The migration's one door into the conversion core: a stored value read
// in its old form, a new one made and proven, and whether a value already
// is in the new form. Everything the migration asks of core/ goes through
// here, so that the forms it uses are one local change away.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/argon2.h"
#include "core/convert.h"
#include "core/formats.h"
#include "core/keys.h"
#include "core/secret.h"
#include "core/target_form.h"

namespace qxencode {

struct FormSettings {
  std::int32_t from = 0;
  Format fromFormat = Format::Hex;
  const Key* fromKey = nullptr;
  bool lenient = false;  // values read need not be in their canonical form
  std::int32_t to = 0;   // kMethodArgon2id for Argon2id
  Format toFormat = Format::Hex;
  const Key* toKey = nullptr;
  Argon2Params argon2;
  const TargetForm* target = nullptr;
};

class RowForms {
 public:
  explicit RowForms(const FormSettings& s) : s_(s) {}

  // The plaintext of an old-form value (canonical unless lenient).
  bool DecodeOld(const SecretBytes& value, Scratch& scratch, SecretBytes& plain,
                 std::string& why) const;
  // The new form of plain, proven to stand for it.
  bool MakeNew(const SecretBytes& plain, Scratch& scratch, SecretBytes& out,
               std::string& why) const;
  // Whether value is in the new form: it decodes under the new method and
  // key, canonical, to text (plain then holds that text); a digest of its
  // length; an Argon2id string (plain left empty).
  bool IsNew(const SecretBytes& value, Scratch& scratch, SecretBytes& plain) const;
  // Whether the new form can be decoded, so that IsNew gives its plaintext.
  bool NewDecodes() const;
  // Passwords are text: the sign of the right key and method.
  static bool IsText(const SecretBytes& plain);
  // Whether what makes the new forms was lost (a worker process).
  bool Lost(std::string& why) const { return s_.target->Lost(why); }
  // The longest new value, in characters, for stored values of at most
  // longestStored bytes.
  std::int64_t LongestNew(std::int64_t longestStored) const;

 private:
  const FormSettings& s_;
};

}  // namespace qxencode
