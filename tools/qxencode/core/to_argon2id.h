// reencode --to argon2id: the stored value decoded by its method, the
// plaintext hashed, and the new string proved before it is written.
#pragma once

#include <cstddef>
#include <string>

#include "core/convert.h"

namespace qxencode {

bool ConvertToArgon2id(const Job& job, const char* value, std::size_t n, Scratch& scratch,
                       SecretBytes& out, std::string& why);

}  // namespace qxencode
