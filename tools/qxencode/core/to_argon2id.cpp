#include "core/to_argon2id.h"

#include "core/argon2.h"
#include "core/argon2_pool.h"

namespace qxencode {

bool HashToArgon2id(const Job& job, const SecretBytes& plain, Scratch& scratch, SecretBytes& out,
                    std::string& why) {
  std::string& text = scratch.hashed;
  text.clear();
  const Argon2Pool* pool = job.argon2Pool;
  const bool made = pool != nullptr
                        ? pool->Hash(job.argon2, plain.data(), plain.size(), text, why) &&
                              pool->Prove(text, job.argon2, plain.data(), plain.size(), why)
                        : Argon2Hash(job.argon2, plain.data(), plain.size(), text, why) &&
                              Argon2Prove(text, job.argon2, plain.data(), plain.size(), why);
  if (!made) return false;
  out.assign(text.begin(), text.end());
  return true;
}

}  // namespace qxencode
