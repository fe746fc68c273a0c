// The form a migration writes: made from a plaintext and proven before it is
// handed back. The library's methods are made and proven by the conversion
// core (core/convert.h, core/proof.h); a one-way password hash would be made
// by its library and checked by that library's verify.
#pragma once

#include <cstddef>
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
  // Replaces out with the form of plain, once proven to stand for plain; on
  // failure says why in why, without the value.
  virtual bool Make(const SecretBytes& plain, Scratch& scratch, SecretBytes& out,
                    std::string& why) const = 0;
  // Whether the form is raw bytes, which travel in the chosen format.
  virtual bool RawForm() const = 0;
  // Whether what makes the forms was lost (see Argon2Pool::Lost), failing
  // the run; the values it refused since are not refused values.
  virtual bool Lost(std::string& /*why*/) const { return false; }
};

// One of the library's methods 1 to 6, in format, under key (may be null).
std::unique_ptr<TargetForm> LibraryTarget(std::int32_t method, Format format, const Key* key);

// Replaces plain with the plaintext of the stored value (n bytes at value),
// which must be its method's canonical form unless lenient.
bool DecodeStored(std::int32_t method, Format format, const Key* key, bool lenient,
                  const char* value, std::size_t n, Scratch& scratch, SecretBytes& plain,
                  std::string& why);

}  // namespace qxencode
