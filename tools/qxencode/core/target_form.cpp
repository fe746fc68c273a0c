#include "core/target_form.h"

#include "QXEncodeCli.h"
#include "core/methods.h"

namespace qxencode {

namespace {

Job MakeJob(Operation operation, std::int32_t method, Format format, const Key* key) {
  Job job;
  job.operation = operation;
  job.method = method;
  job.format = format;
  job.key = key;
  return job;
}

class LibraryForm final : public TargetForm {
 public:
  LibraryForm(std::int32_t method, Format format, const Key* key)
      : encode_(MakeJob(Operation::Encode, method, format, key)),
        decode_(MakeJob(Operation::Decrypt, method, format, key)) {}

  bool Make(const SecretBytes& plain, Scratch& scratch, SecretBytes& out,
            std::string& why) const override {
    out.clear();
    return Convert(encode_, plain.data(), plain.size(), scratch, out, why);
  }

  bool Prove(const SecretBytes& plain, const SecretBytes& value, Scratch& scratch,
             SecretBytes& spare, std::string& why) const override {
    spare.clear();
    // The one-way digest cannot be decoded: it is made again instead.
    const Job& check = encode_.method == MethodDigest ? encode_ : decode_;
    const SecretBytes& expected = encode_.method == MethodDigest ? value : plain;
    const SecretBytes& from = encode_.method == MethodDigest ? plain : value;
    if (!Convert(check, from.data(), from.size(), scratch, spare, why)) {
      why = "the new value does not decode: " + why;
      return false;
    }
    if (spare != expected) {
      why = std::string("the new ") + MethodName(encode_.method) +
            " value does not give the plaintext back" +
            (encode_.method == MethodLetterBlock
                 ? " (method letters keeps only letters and digits: this value would change)"
                 : "");
      return false;
    }
    return true;
  }

  bool RawForm() const override { return IsRawForm(encode_.method); }

 private:
  Job encode_, decode_;
};

}  // namespace

std::unique_ptr<TargetForm> LibraryTarget(std::int32_t method, Format format, const Key* key) {
  return std::make_unique<LibraryForm>(method, format, key);
}

bool DecodeStored(std::int32_t method, Format format, const Key* key, const char* value,
                  std::size_t n, Scratch& scratch, SecretBytes& plain, std::string& why) {
  plain.clear();
  return Convert(MakeJob(Operation::Decrypt, method, format, key), value, n, scratch, plain, why);
}

}  // namespace qxencode
