/*
 * Hashes into scratch.hashed and copies the string to out only after the proof has passed, so a
 * failure leaves out as it was.
 */
#include "core/to_argon2id.h"

namespace qxencode {

bool HashToArgon2id(const Argon2Params& params, const Argon2Pool* pool, const SecretBytes& plain,
                    Scratch& scratch, SecretBytes& out, std::string& why) {
  std::string& text = scratch.hashed;
  text.clear();
  if (!Argon2Hash(params, pool, plain.data(), plain.size(), text, why) ||
      !Argon2Prove(text, params, pool, plain.data(), plain.size(), why)) {
    return false;
  }
  out.assign(text.begin(), text.end());
  return true;
}

}  // namespace qxencode
