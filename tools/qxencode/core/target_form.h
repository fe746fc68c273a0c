// The form a conversion writes, and its proof: a new value is written only
// once it gives back the plaintext it was made from. A reversible form is
// decoded back; the one-way digest is made again; a password hash would be
// checked by its own library's verify.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/convert.h"
#include "core/formats.h"
#include "core/keys.h"
#include "core/secret.h"

namespace qxencode {

class TargetForm {
 public:
  virtual ~TargetForm() = default;
  // Replaces out with the form of plain.
  virtual bool Make(const SecretBytes& plain, Scratch& scratch, SecretBytes& out,
                    std::string& why) const = 0;
  // Whether value is the form of plain; says why not in why.
  virtual bool Prove(const SecretBytes& plain, const SecretBytes& value, Scratch& scratch,
                     SecretBytes& spare, std::string& why) const = 0;
  // Whether the form is raw bytes, which travel in the chosen format.
  virtual bool RawForm() const = 0;
};

// One of the library's methods 1 to 6, in format, under key (may be null).
std::unique_ptr<TargetForm> LibraryTarget(std::int32_t method, Format format, const Key* key);

// Replaces plain with the plaintext of the stored value (n bytes at value).
bool DecodeStored(std::int32_t method, Format format, const Key* key, const char* value,
                  std::size_t n, Scratch& scratch, SecretBytes& plain, std::string& why);

}  // namespace qxencode
