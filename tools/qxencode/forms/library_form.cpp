// The library's six methods as forms. The raw ones (des, digest, aes) travel
// as text in a Format, but in the text pair, where the library writes des
// and aes as Base64 itself.
#include <sodium.h>

#include "QXEncodeCli.h"
#include "core/capacity.h"
#include "forms/library_calls.h"
#include "forms/registry.h"

namespace qxencode {

namespace {

class Library final : public Form {
 public:
  Library(const FormRow& row, const FormSetup& setup) : Form(row), setup_(setup) {}

  std::string RecordName() const override {
    return Encoded() ? std::string(row().name) + "/" + FormatName(setup_.format) : row().name;
  }

  Result Decode(const char* stored, std::size_t n, bool lenient, Scratch& s,
                SecretBytes& plain) const override {
    const char* bytes = stored;
    if (Encoded()) {
      std::string why;
      if (!ReadRawForm(setup_.format, stored, n, s.bytes, why)) return Result::Refused(why);
      bytes = s.bytes.data();
      n = s.bytes.size();
    }
    const std::int32_t m = row().method;
    const bool text = setup_.calls == Calls::Text;
    Result r = text ? DecryptTextValue(m, setup_.key, bytes, n, s, plain)
                    : DecodeValue(m, setup_.key, bytes, n, s, plain);
    if (!r.ok() || lenient) return r;
    return text ? ProveCanonicalText(m, setup_.key, bytes, n, plain.data(), plain.size(), s)
                : ProveCanonical(m, setup_.key, bytes, n, plain.data(), plain.size(), s);
  }

  Result Make(const char* plain, std::size_t n, Scratch& s, SecretBytes& out) const override {
    if (!Encoded()) {
      const Result r = MakeBytes(plain, n, s, out);
      if (!r.ok()) out.clear();  // nothing of a value that is not proven
      return r;
    }
    const Result r = MakeBytes(plain, n, s, s.output);
    if (!r.ok()) return r;
    out.clear();
    if (!AppendRawForm(setup_.format, s.output.data(), s.output.size(), out))
      return Result::Refused("value too long for its Base64 form");
    return r;
  }

  Result Matches(const char* plain, std::size_t n, const char* stored, std::size_t m,
                 Scratch& s) const override {
    const Result made = MakeBytes(plain, n, s, s.output);
    if (!made.ok()) return made;
    if (Encoded()) {
      std::string why;
      if (!ReadRawForm(setup_.format, stored, m, s.bytes, why)) return Result::Refused(why);
      stored = s.bytes.data();
      m = s.bytes.size();
    }
    // Lengths follow the password's, no secret; equal ones are compared in
    // time that does not depend on the bytes.
    if (s.output.size() == m && (m == 0 || sodium_memcmp(s.output.data(), stored, m) == 0))
      return Result::Ok();
    return Result::Refused("does not match");
  }

  bool Holds(const char* stored, std::size_t n, Scratch& s, SecretBytes& plain) const override {
    if (row().decodes) return Form::Holds(stored, n, s, plain);
    // The digest: its bytes, of its length.
    plain.clear();
    std::string why;
    if (!Encoded()) return n == QX_DIGEST_BYTES;
    return ReadRawForm(setup_.format, stored, n, s.bytes, why) && s.bytes.size() == QX_DIGEST_BYTES;
  }

  std::int64_t MostMade(std::int64_t n) const override {
    const std::int32_t m = row().method;
    if (setup_.calls == Calls::Text) return EncryptTextNeed(m, n, n) - 1;
    const std::int64_t made = EncodeNeed(m, n, n);
    // A text form ends with a NUL that is not part of it.
    return Encoded() ? FormLength(setup_.format, made) : made - 1;
  }

  std::int64_t MostDecoded(std::int64_t n) const override {
    const std::int32_t m = row().method;
    if (setup_.calls == Calls::Text) return DecryptTextNeed(m, n, n);
    const std::int64_t bytes = Encoded() ? RawLength(setup_.format, n) : n;
    return DecodedMax(m, bytes, bytes);
  }

 private:
  // Raw bytes that travel in a Format (in the text pair the library writes
  // Base64 text itself).
  bool Encoded() const { return row().raw && setup_.calls != Calls::Text; }

  // The value the library makes, proven, before any text encoding.
  Result MakeBytes(const char* plain, std::size_t n, Scratch& s, SecretBytes& made) const {
    const std::int32_t m = row().method;
    const Key* key = setup_.key;
    Result r = setup_.calls == Calls::Text      ? EncryptTextValue(m, key, plain, n, s, made)
               : setup_.calls == Calls::Encrypt ? EncryptValue(m, key, plain, n, s, made)
                                                : EncodeValue(m, key, plain, n, s, made);
    if (!r.ok()) return r;
    return setup_.calls == Calls::Text ? ProveText(m, key, plain, n, made.data(), made.size(), s)
                                       : ProveStored(m, key, plain, n, made.data(), made.size(), s);
  }

  const FormSetup setup_;
};

}  // namespace

std::unique_ptr<Form> LibraryForm(const FormRow& row, const FormSetup& setup) {
  return std::make_unique<Library>(row, setup);
}

}  // namespace qxencode
