// migrate --to argon2id: the target form that hashes each plaintext, and
// proves the string against it before it is written.
#pragma once

#include <memory>

#include "core/argon2.h"
#include "core/target_form.h"

namespace qxencode {

class Argon2Pool;

// Hashed in pool's processes when it is not null (see argon2_pool.h).
std::unique_ptr<TargetForm> Argon2idTarget(const Argon2Params& params, const Argon2Pool* pool);

}  // namespace qxencode
