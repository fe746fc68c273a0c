// The 24-digit Hs form of a password, under the built-in key pair or the
// caller's. It reads a password's first 8 characters only, so passwords that
// agree in them share a form: that is its nature. A NUL among them would cut
// the password short, and is refused.
#include <sodium.h>

#include <algorithm>

#include "forms/library_calls.h"
#include "forms/registry.h"

namespace qxencode {

namespace {

class Hs final : public Form {
 public:
  Hs(const FormRow& row, const FormSetup& setup) : Form(row), hsKey_(setup.hsKey) {}

  Result Decode(const char*, std::size_t, bool, Scratch&, SecretBytes&) const override {
    return Result::Refused("the Hs form is one-way: it cannot be decoded");
  }

  Result Make(const char* plain, std::size_t n, Scratch& s, SecretBytes& out) const override {
    Result r = HsOfPlain(hsKey_, plain, n, s, out);
    if (r.ok()) r = ProveHs(hsKey_, plain, n, out.data(), out.size(), s);
    if (!r.ok()) out.clear();  // nothing of a form that is not proven
    return r;
  }

  Result Matches(const char* plain, std::size_t n, const char* stored, std::size_t m,
                 Scratch& s) const override {
    const Result made = Make(plain, n, s, s.output);
    if (!made.ok()) return made;
    if (s.output.size() == m && sodium_memcmp(s.output.data(), stored, m) == 0) return Result::Ok();
    return Result::Refused("does not match");
  }

  bool Holds(const char* stored, std::size_t n, Scratch&, SecretBytes& plain) const override {
    plain.clear();
    return n == kDigits &&
           std::all_of(stored, stored + n, [](char c) { return c >= '0' && c <= '9'; });
  }

  std::int64_t MostMade(std::int64_t) const override { return kDigits; }

 private:
  static constexpr std::size_t kDigits = 24;
  const std::uint32_t* const hsKey_;
};

}  // namespace

std::unique_ptr<Form> HsForm(const FormRow& row, const FormSetup& setup) {
  return std::make_unique<Hs>(row, setup);
}

}  // namespace qxencode
