// reencode --to argon2id: the decoded plaintext hashed, and the new string
// checked against it (its parameters too) before it is handed back.
#pragma once

#include <string>

#include "core/argon2.h"
#include "core/convert.h"

namespace qxencode {

// Replaces out with the string, made in pool's processes when it is not
// null, on the calling thread otherwise.
bool HashToArgon2id(const Argon2Params& params, const Argon2Pool* pool, const SecretBytes& plain,
                    Scratch& scratch, SecretBytes& out, std::string& why);

}  // namespace qxencode
