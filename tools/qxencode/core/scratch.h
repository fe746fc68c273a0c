// Buffers that one worker reuses from value to value, so that a conversion
// allocates only when a value is longer than any before it.
#pragma once

#include <string>

#include "core/secret.h"

namespace qxencode {

struct Scratch {
  SecretBytes input, output, bytes;    // a value read, a value made, raw bytes of a form
  SecretBytes plain, copy, back, hop;  // the plaintext, and the proof's own copies
  std::string hashed;                  // an Argon2id string: what is stored, not a secret
};

// Scratch keeps the last value it held until it is reused: released, and
// wiped, between batches instead.
inline void Release(Scratch& scratch) { scratch = Scratch(); }

}  // namespace qxencode
