#include "core/argon2_target.h"

#include <string>

#include "core/argon2_pool.h"
#include "core/to_argon2id.h"

namespace qxencode {

namespace {

class Argon2idForm final : public TargetForm {
 public:
  Argon2idForm(const Argon2Params& params, const Argon2Pool* pool) {
    job_.operation = Operation::ReEncode;
    job_.toMethod = kMethodArgon2id;
    job_.argon2 = params;
    job_.argon2Pool = pool;
  }

  bool Make(const SecretBytes& plain, Scratch& scratch, SecretBytes& out,
            std::string& why) const override {
    return HashToArgon2id(job_, plain, scratch, out, why);
  }

  bool RawForm() const override { return false; }

  bool Lost(std::string& why) const override {
    return job_.argon2Pool != nullptr && job_.argon2Pool->Lost(why);
  }

 private:
  Job job_;
};

}  // namespace

std::unique_ptr<TargetForm> Argon2idTarget(const Argon2Params& params, const Argon2Pool* pool) {
  return std::make_unique<Argon2idForm>(params, pool);
}

}  // namespace qxencode
