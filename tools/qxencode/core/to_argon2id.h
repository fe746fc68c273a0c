// reencode --to argon2id: the decoded plaintext hashed, and the new string
// checked against it (its parameters too) before it is handed back.
#pragma once

#include <string>

#include "core/convert.h"

namespace qxencode {

// Replaces out with the string, made in job.argon2Pool's processes when it
// is set, on the calling thread otherwise.
bool HashToArgon2id(const Job& job, const SecretBytes& plain, Scratch& scratch, SecretBytes& out,
                    std::string& why);

}  // namespace qxencode
