// Argon2id strings, hashed by libsodium in the pool's worker processes. A
// new string is checked against its plaintext, and its parameters against
// the ones given, before it is handed back; a stored one is checked only
// when its cost is within the limits.
#include <algorithm>
#include <string>
#include <string_view>

#include "core/argon2.h"
#include "forms/registry.h"

namespace qxencode {

namespace {

class Argon2id final : public Form {
 public:
  Argon2id(const FormRow& row, const FormSetup& setup)
      : Form(row), params_(setup.argon2), limits_(setup.limits), pool_(setup.pool) {}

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

  bool Holds(const char* stored, std::size_t n, Scratch&, SecretBytes& plain) const override {
    plain.clear();
    const std::string_view text(stored, n);
    Argon2Params params;
    if (!Argon2ParseParams(text, params)) return false;
    // The salt and the hash after the parameters.
    const std::size_t hash = text.rfind('$'), salt = text.rfind('$', hash - 1);
    return Base64Text(text.substr(salt + 1, hash - salt - 1)) && Base64Text(text.substr(hash + 1));
  }

  std::int64_t MostMade(std::int64_t) const override {
    // "$argon2id$v=19$m=M,t=T,p=1$", then the salt (16 bytes) and the hash
    // (32 bytes) in Base64 without padding, as libsodium writes them.
    const std::string head = "$argon2id$v=19$m=" + std::to_string(params_.memoryKib) +
                             ",t=" + std::to_string(params_.time) + ",p=1$";
    return static_cast<std::int64_t>(head.size()) + 22 + 1 + 43;
  }

 private:
  static bool Base64Text(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
      return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
             c == '+' || c == '/';
    });
  }

  const Argon2Params params_;
  const Argon2Limits limits_;
  const Argon2Pool* const pool_;
};

}  // namespace

std::unique_ptr<Form> Argon2idForm(const FormRow& row, const FormSetup& setup) {
  return std::make_unique<Argon2id>(row, setup);
}

}  // namespace qxencode
