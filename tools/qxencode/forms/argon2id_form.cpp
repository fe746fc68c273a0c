// Argon2id strings, hashed by libsodium in the pool's worker processes. A
// new string is checked against its plaintext, and its parameters against
// the ones given, before it is handed back; a stored one is checked only
// when its cost is within the limits.
#include "core/argon2.h"
#include "forms/registry.h"

namespace qxencode {

namespace {

class Argon2id final : public Form {
 public:
  Argon2id(const FormRow& row, const FormSpec& spec)
      : Form(row), params_(spec.argon2), limits_(spec.limits), pool_(spec.pool) {}

  Result Decode(const char*, std::size_t, bool, Scratch&, SecretBytes&) const override {
    return Result::Refused("argon2id is one-way: its strings cannot be decoded");
  }

  Result Make(const char* plain, std::size_t n, Scratch& s, SecretBytes& out) const override {
    std::string& text = s.hashed;
    text.clear();
    Result r = Argon2Hash(params_, pool_, plain, n, text);
    if (r.ok()) r = Argon2Prove(text, params_, pool_, plain, n);
    if (r.ok()) out.assign(text.begin(), text.end());
    return r;
  }

  Result Matches(const char* plain, std::size_t n, const char* stored, std::size_t m,
                 Scratch&) const override {
    return Argon2Verify(stored, m, limits_, pool_, plain, n);
  }

 private:
  const Argon2Params params_;
  const Argon2Limits limits_;
  const Argon2Pool* const pool_;
};

}  // namespace

std::unique_ptr<Form> Argon2idForm(const FormRow& row, const FormSpec& spec) {
  return std::make_unique<Argon2id>(row, spec);
}

}  // namespace qxencode
