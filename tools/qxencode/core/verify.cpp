/*
 * Checks a password by encoding it as the job says and comparing the result with the stored value;
 * no stored value is decrypted, so the one-way digest works like the other methods. Argon2id goes
 * to its own check instead. A false return covers both a mismatch and a failure, and why tells
 * them apart.
 */
#include "core/verify.h"

#include <sodium.h>

#include <cctype>

#include "core/argon2.h"
#include "core/methods.h"
#include "core/proof.h"

namespace qxencode {

namespace {

// Equal lengths compared in time independent of the bytes; a length that
// differs is no secret, every form's length follows the password's.
bool SameBytes(const SecretBytes& a, const char* b, std::size_t bn) {
  if (a.size() != bn) return false;
  if (bn == 0) return true;
  return sodium_memcmp(a.data(), b, bn) == 0;
}

}  // namespace

std::optional<VerifyJob> ParseVerifyMethod(std::string_view text) {
  VerifyJob job;
  if (IsArgon2idName(text)) {
    job.kind = VerifyKind::Argon2id;
    return job;
  }
  if (text.size() == 2 && std::tolower(static_cast<unsigned char>(text[0])) == 'h' &&
      std::tolower(static_cast<unsigned char>(text[1])) == 's') {
    job.kind = VerifyKind::Hs;
    return job;
  }
  // Reached only when neither special name matched; kind then keeps the default of VerifyJob.
  const std::optional<std::int32_t> method = ParseMethod(text);
  if (!method) return std::nullopt;
  job.method = *method;
  return job;
}

bool VerifyValue(const VerifyJob& job, const char* password, std::size_t passwordLength,
                 const char* stored, std::size_t storedLength, VerifyScratch& s, std::string& why) {
  if (job.kind == VerifyKind::Argon2id) {
    // The string carries its own salt, so hashing the password afresh and comparing would not do.
    return Argon2Verify(stored, storedLength, job.argon2Pool, password, passwordLength, why);
  }
  const char* expected = stored;
  std::size_t expectedLength = storedLength;
  if (job.kind == VerifyKind::Hs) {
    if (!HsOfPlain(job.hsKey, password, passwordLength, s.convert, s.encoded, why)) return false;
  } else {
    if (!EncodeValue(job.method, job.key, password, passwordLength, s.convert, s.encoded, why)) {
      return false;
    }
    // These methods yield raw bytes while the stored value is written in job.format, so it is
    // turned into bytes first. For the others the stored text is compared as it stands.
    if (IsRawForm(job.method)) {
      if (!ReadRawForm(job.format, stored, storedLength, s.stored, why)) return false;
      expected = s.stored.data();
      expectedLength = s.stored.size();
    }
  }
  if (!SameBytes(s.encoded, expected, expectedLength)) {
    why = "does not match";
    return false;
  }
  return true;
}

}  // namespace qxencode
