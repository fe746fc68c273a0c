/*
 * Both directions of a migration go through Convert, steered by a Job: LibraryForm keeps one
 * encoding job for many values, and DecodeStored builds a decrypting job for each call. The output
 * buffers belong to the caller and are emptied before Convert runs.
 */
#include "core/target_form.h"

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
  // The job holds only the pointer, so the key must outlive this object.
  LibraryForm(std::int32_t method, Format format, const Key* key)
      : encode_(MakeJob(Operation::Encode, method, format, key)) {}

  bool Make(const SecretBytes& plain, Scratch& scratch, SecretBytes& out,
            std::string& why) const override {
    out.clear();
    // Convert proves what it made: decoded back, or for the digest made again.
    return Convert(encode_, plain.data(), plain.size(), scratch, out, why);
  }

  bool RawForm() const override { return IsRawForm(encode_.method); }

 private:
  Job encode_;
};

}  // namespace

std::unique_ptr<TargetForm> LibraryTarget(std::int32_t method, Format format, const Key* key) {
  return std::make_unique<LibraryForm>(method, format, key);
}

bool DecodeStored(std::int32_t method, Format format, const Key* key, bool lenient,
                  const char* value, std::size_t n, Scratch& scratch, SecretBytes& plain,
                  std::string& why) {
  plain.clear();
  // lenient is set for reading only; encoding jobs keep the default of Job.
  Job job = MakeJob(Operation::Decrypt, method, format, key);
  job.lenient = lenient;
  return Convert(job, value, n, scratch, plain, why);
}

}  // namespace qxencode
