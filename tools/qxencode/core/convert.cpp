#include "core/convert.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "QXEncodeCli.h"
#include "core/capacity.h"
#include "core/methods.h"
#include "core/proof.h"
#include "core/to_argon2id.h"

namespace qxencode {

namespace {

constexpr std::int64_t kMaxCapacity = std::numeric_limits<std::int32_t>::max();

const char* KeyData(const Key* key) { return key == nullptr ? nullptr : key->data(); }
std::int32_t KeyLength(const Key* key) { return key == nullptr ? 0 : key->length; }

std::string Method(std::int32_t method) {
  return std::string(MethodName(method)) + " (" + std::to_string(method) + ")";
}

std::string Refusal(const std::string& call, std::int32_t result) {
  return call + " failed with " + DescribeResult(result);
}

// Sizes the buffer for a call; false when the need is beyond the library's
// signed 32-bit capacity.
bool Size(SecretBytes& buffer, std::int64_t need, std::int32_t& capacity, std::string& why) {
  if (need > kMaxCapacity) {
    why = "value too long for the library";
    return false;
  }
  capacity = static_cast<std::int32_t>(need);
  // Never an empty vector: its data() may be null, which the library refuses.
  buffer.assign(static_cast<std::size_t>(std::max<std::int64_t>(need, 1)), '\0');
  return true;
}

// The proof of one conversion: value (n bytes) as read, in its bytes (raw
// forms read), result the new form.
bool Prove(const Job& job, const char* value, std::size_t n, const char* in, std::size_t length,
           const char* result, std::size_t produced, std::int32_t decoded, Scratch& scratch,
           std::string& why) {
  const std::int32_t m = job.method;
  switch (job.operation) {
    case Operation::Encode:
    case Operation::Encrypt:
      return ProveStored(m, job.key, in, length, result, produced, scratch, why);
    case Operation::EncryptText:
      return ProveText(m, job.key, in, length, result, produced, scratch, why);
    case Operation::Decrypt:
      return job.lenient || ProveCanonical(m, job.key, in, length, result, produced, scratch, why);
    case Operation::DecryptText:
      // in was decoded in place; value is the text as it came.
      return job.lenient ||
             ProveCanonicalText(m, job.key, value, n, result, produced, scratch, why);
    case Operation::ReEncode:
      if (!job.lenient && !ProveCanonical(m, job.key, in, length, scratch.plain.data(),
                                          scratch.plain.size(), scratch, why))
        return false;
      // An Argon2id string was checked against the plaintext as it was made.
      if (job.toMethod == kMethodArgon2id) return true;
      return ProveStored(job.toMethod, job.toKey, scratch.plain.data(), scratch.plain.size(),
                         result, produced, scratch, why);
    case Operation::Hs: {
      const char* plain = in;
      std::size_t plainLength = length;
      if (!job.plain) {
        // The plaintext the form must stand for, decoded on its own.
        SecretBytes& p = scratch.plain;
        if (!DecodeValue(m, job.key, in, length, scratch, p, why)) return false;
        if (!job.lenient &&
            !ProveCanonical(m, job.key, in, length, p.data(), p.size(), scratch, why))
          return false;
        plain = p.data();
        plainLength = p.size();
      }
      return ProveHs(job.hsKey, plain, plainLength, result, produced, decoded, scratch, why);
    }
  }
  return false;
}

}  // namespace

bool ReadsRawForm(const Job& job) {
  switch (job.operation) {
    case Operation::Decrypt:
    case Operation::ReEncode:
      return IsRawForm(job.method);
    case Operation::Hs:
      return !job.plain && IsRawForm(job.method);
    default:
      return false;
  }
}

bool WritesRawForm(const Job& job) {
  switch (job.operation) {
    case Operation::Encode:
    case Operation::Encrypt:
      return IsRawForm(job.method);
    case Operation::ReEncode:
      return IsRawForm(job.toMethod);
    default:
      return false;
  }
}

std::string DescribeResult(std::int32_t result) {
  switch (result) {
    case ResultError:
      return "ResultError (-1): refused";
    case ResultIrreversible:
      return "ResultIrreversible (-10000): cannot be decoded";
    default:
      return "result " + std::to_string(result);
  }
}

bool Convert(const Job& job, const char* value, std::size_t n, Scratch& scratch, SecretBytes& out,
             std::string& why) {
  SecretBytes& in = scratch.input;
  if (ReadsRawForm(job)) {
    if (!ReadRawForm(job.format, value, n, in, why)) return false;
  } else {
    in.assign(value, value + n);
  }
  if (in.size() >= static_cast<std::size_t>(kMaxCapacity)) {
    why = "value too long for the library";
    return false;
  }
  const auto length = static_cast<std::int32_t>(in.size());
  // Methods 5 and 6 read their input as text: the NUL ends it, beyond length.
  in.push_back('\0');
  const auto text = static_cast<std::int64_t>(std::strlen(in.data()));

  const std::int32_t m = job.method;
  SecretBytes& res = scratch.output;
  std::int32_t capacity = 0;
  std::int32_t r = 0;
  // Named only on failure: building the text for every value costs more
  // than some of the calls.
  const char* call = "";
  std::int32_t callMethod = m;
  switch (job.operation) {
    case Operation::Encode:
      if (!Size(res, EncodeNeed(m, length, text), capacity, why)) return false;
      r = QXEncode(m, in.data(), length, res.data(), capacity, KeyData(job.key),
                   KeyLength(job.key));
      call = "QXEncode";
      break;
    case Operation::Encrypt:
      if (!Size(res, EncodeNeed(m, length, text), capacity, why)) return false;
      r = QXEncrypt(m, in.data(), length, res.data(), capacity, KeyData(job.key),
                    KeyLength(job.key));
      call = "QXEncrypt";
      break;
    case Operation::Decrypt:
      if (m == MethodDigest || m == MethodKeyedCbc) {
        // QXDecrypt does not offer them; the library's decoder is reached
        // through a re-encoding into Base64, which is then undone.
        SecretBytes& mid = scratch.middle;
        if (!Size(mid, ReEncodeNeed(m, MethodBase64, length, text), capacity, why)) return false;
        const std::int32_t d =
            QXReEncode(in.data(), length, mid.data(), capacity, m, KeyData(job.key),
                       KeyLength(job.key), MethodBase64, nullptr, 0);
        if (d < 0) {
          why = Refusal("QXReEncode from " + Method(m) + " to " + Method(MethodBase64), d);
          return false;
        }
        if (!Size(res, DecryptTextNeed(MethodBase64, d, d), capacity, why)) return false;
        r = QXDecryptText(MethodBase64, mid.data(), d, res.data(), capacity, nullptr, 0);
        call = "QXDecryptText";
        callMethod = MethodBase64;
      } else {
        if (!Size(res, DecodeNeed(m, length, text), capacity, why)) return false;
        r = QXDecrypt(m, in.data(), length, res.data(), capacity, KeyData(job.key),
                      KeyLength(job.key));
        call = "QXDecrypt";
      }
      break;
    case Operation::EncryptText:
      if (!Size(res, EncryptTextNeed(m, length, text), capacity, why)) return false;
      r = QXEncryptText(m, in.data(), length, res.data(), capacity, KeyData(job.key),
                        KeyLength(job.key));
      call = "QXEncryptText";
      break;
    case Operation::DecryptText:
      if (!Size(res, DecryptTextNeed(m, length, text), capacity, why)) return false;
      // Decodes the Base64 of methods 1 and 3 in place: in is our own copy.
      r = QXDecryptText(m, in.data(), length, res.data(), capacity, KeyData(job.key),
                        KeyLength(job.key));
      call = "QXDecryptText";
      break;
    case Operation::ReEncode:
      // What QXReEncode does in one call, in two, so that the plaintext is at
      // hand for the proof.
      if (!DecodeValue(m, job.key, in.data(), in.size() - 1, scratch, scratch.plain, why)) {
        return false;
      }
      if (job.toMethod == kMethodArgon2id) {
        // Hashed and checked against the plaintext in one step (to_argon2id.h).
        if (!HashToArgon2id(job.argon2, job.argon2Pool, scratch.plain, scratch, res, why))
          return false;
      } else if (!EncodeValue(job.toMethod, job.toKey, scratch.plain.data(), scratch.plain.size(),
                              scratch, res, why)) {
        return false;
      }
      r = static_cast<std::int32_t>(res.size());
      break;
    case Operation::Hs:
      if (job.plain) {
        // No export takes a plaintext: the password goes as its Base64 text.
        if (!HsOfPlain(job.hsKey, in.data(), in.size() - 1, scratch, res, why)) return false;
        r = length;
        call = "QX2HsReEncodeExt";
        callMethod = MethodBase64;
        break;
      }
      if (!Size(res, HsNeed(m, length, text), capacity, why)) return false;
      if (job.hsKey != nullptr) {
        r = QX2HsReEncodeExt(in.data(), length, res.data(), capacity, m, KeyData(job.key),
                             KeyLength(job.key), job.hsKey);
        call = "QX2HsReEncodeExt";
      } else {
        r = QX2HsReEncode(in.data(), length, res.data(), capacity, m, KeyData(job.key),
                          KeyLength(job.key));
        call = "QX2HsReEncode";
      }
      break;
  }
  if (r < 0) {
    why = job.operation == Operation::ReEncode
              ? Refusal(std::string(call) + " from " + Method(m) + " to " + Method(job.toMethod), r)
              : Refusal(std::string(call) + " with method " + Method(callMethod), r);
    return false;
  }
  const std::int32_t decoded = r;
  if (job.operation == Operation::Hs) {
    // The result is the decoded length; the form is the text in the output.
    r = static_cast<std::int32_t>(strnlen(res.data(), res.size()));
  }
  const auto produced = static_cast<std::size_t>(r);
  if (!Prove(job, value, n, in.data(), static_cast<std::size_t>(length), res.data(), produced,
             decoded, scratch, why))
    return false;
  if (WritesRawForm(job)) {
    if (!AppendRawForm(job.format, res.data(), produced, out)) {
      why = "value too long for its Base64 form";
      return false;
    }
  } else {
    Append(out, res.data(), produced);
  }
  return true;
}

}  // namespace qxencode
