#include "core/to_argon2id.h"

#include "core/argon2.h"
#include "core/argon2_pool.h"

namespace qxencode {

bool ConvertToArgon2id(const Job& job, const char* value, std::size_t n, Scratch& scratch,
                       SecretBytes& out, std::string& why) {
  Job decode = job;
  decode.operation = Operation::Decrypt;
  SecretBytes& plain = scratch.plain;
  plain.clear();
  if (!Convert(decode, value, n, scratch, plain, why)) return false;
  std::string& text = scratch.hashed;
  text.clear();
  if (job.argon2Pool != nullptr) {
    if (!job.argon2Pool->HashAndProve(job.argon2, plain.data(), plain.size(), text, why)) {
      return false;
    }
  } else if (!Argon2Hash(job.argon2, plain.data(), plain.size(), text, why) ||
             !Argon2Prove(text, job.argon2, plain.data(), plain.size(), why)) {
    return false;
  }
  Append(out, text.data(), text.size());
  return true;
}

}  // namespace qxencode
