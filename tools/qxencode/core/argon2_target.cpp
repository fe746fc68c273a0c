/*
 * Fits HashToArgon2id to the TargetForm interface, so that code holding just the base type can
 * turn each plaintext into an Argon2id string.
 */
#include "core/argon2_target.h"

#include <string>

#include "core/argon2_pool.h"
#include "core/to_argon2id.h"

namespace qxencode {

namespace {

class Argon2idForm final : public TargetForm {
 public:
  Argon2idForm(const Argon2Params& params, const Argon2Pool* pool) : params_(params), pool_(pool) {}

  bool Make(const SecretBytes& plain, Scratch& scratch, SecretBytes& out,
            std::string& why) const override {
    return HashToArgon2id(params_, pool_, plain, scratch, out, why);
  }

  bool RawForm() const override { return false; }

  bool Lost(std::string& why) const override { return pool_ != nullptr && pool_->Lost(why); }

 private:
  const Argon2Params params_;
  // Borrowed, not owned: the pool must outlive the form. Null means no pool, and Lost is then
  // false.
  const Argon2Pool* const pool_;
};

}  // namespace

std::unique_ptr<TargetForm> Argon2idTarget(const Argon2Params& params, const Argon2Pool* pool) {
  return std::make_unique<Argon2idForm>(params, pool);
}

}  // namespace qxencode
