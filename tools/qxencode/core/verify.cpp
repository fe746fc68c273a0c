#include "core/verify.h"

#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>

#include "QXEncodeCli.h"
#include "core/argon2.h"
#include "core/argon2_pool.h"
#include "core/capacity.h"
#include "core/convert.h"
#include "core/methods.h"

namespace qxencode {

namespace {

constexpr std::int64_t kMaxCapacity = std::numeric_limits<std::int32_t>::max();

bool Size(SecretBytes& buffer, std::int64_t need, std::int32_t& capacity, std::string& why) {
  if (need > kMaxCapacity) {
    why = "password too long for the library";
    return false;
  }
  capacity = static_cast<std::int32_t>(need);
  buffer.assign(static_cast<std::size_t>(std::max<std::int64_t>(need, 1)), '\0');
  return true;
}

// Equal lengths compared in time independent of the bytes; a length that
// differs is no secret, every form's length follows the password's.
bool SameBytes(const char* a, std::size_t an, const char* b, std::size_t bn) {
  if (an != bn) return false;
  if (an == 0) return true;
  return sodium_memcmp(a, b, an) == 0;
}

// The password in its library form: NUL-terminated, as methods 5 and 6 read
// their input as text.
bool PasswordOf(const char* p, std::size_t n, SecretBytes& out, std::int32_t& length,
                std::int64_t& text, std::string& why) {
  if (n >= static_cast<std::size_t>(kMaxCapacity)) {
    why = "password too long for the library";
    return false;
  }
  out.assign(p, p + n);
  out.push_back('\0');
  length = static_cast<std::int32_t>(n);
  text = static_cast<std::int64_t>(strnlen(out.data(), out.size()));
  return true;
}

const char* KeyData(const Key* key) { return key == nullptr ? nullptr : key->data(); }
std::int32_t KeyLength(const Key* key) { return key == nullptr ? 0 : key->length; }

// The method's form of the password, through QXEncode.
bool Encode(std::int32_t method, const Key* key, SecretBytes& pw, std::int32_t length,
            std::int64_t text, SecretBytes& out, std::int32_t& produced, std::string& why) {
  std::int32_t capacity = 0;
  if (!Size(out, EncodeNeed(method, length, text), capacity, why)) return false;
  produced =
      QXEncode(method, pw.data(), length, out.data(), capacity, KeyData(key), KeyLength(key));
  if (produced < 0) {
    why = std::string("QXEncode with method ") + MethodName(method) + " failed with " +
          DescribeResult(produced);
    return false;
  }
  return true;
}

}  // namespace

std::optional<VerifyJob> ParseVerifyMethod(std::string_view text) {
  VerifyJob job;
  if (IsArgon2idName(text)) {
    job.kind = VerifyKind::Argon2id;
    return job;
  }
  if (text.size() == 2 && std::tolower(static_cast<unsigned char>(text[0])) == 'h' &&
      std::tolower(static_cast<unsigned char>(text[1])) == 's') {
    job.kind = VerifyKind::Hs;
    return job;
  }
  const std::optional<std::int32_t> method = ParseMethod(text);
  if (!method) return std::nullopt;
  job.method = *method;
  return job;
}

bool VerifyValue(const VerifyJob& job, const char* password, std::size_t passwordLength,
                 const char* stored, std::size_t storedLength, VerifyScratch& s, std::string& why) {
  if (job.kind == VerifyKind::Argon2id) {
    return job.argon2Pool != nullptr
               ? job.argon2Pool->Verify(stored, storedLength, password, passwordLength, why)
               : Argon2Verify(stored, storedLength, password, passwordLength, why);
  }
  std::int32_t length = 0;
  std::int64_t text = 0;
  if (!PasswordOf(password, passwordLength, s.password, length, text, why)) return false;
  std::int32_t produced = 0;
  const char* expected = stored;
  std::size_t expectedLength = storedLength;
  if (job.kind == VerifyKind::Hs) {
    // QX2HsReEncode starts from a stored value; the password's Base64 is one
    // that decodes to exactly the password.
    if (!Encode(MethodBase64, nullptr, s.password, length, text, s.middle, produced, why)) {
      return false;
    }
    std::int32_t capacity = 0;
    if (!Size(s.encoded, HsNeed(MethodBase64, produced, produced), capacity, why)) return false;
    const std::int32_t r = job.hsKey != nullptr
                               ? QX2HsReEncodeExt(s.middle.data(), produced, s.encoded.data(),
                                                  capacity, MethodBase64, nullptr, 0, job.hsKey)
                               : QX2HsReEncode(s.middle.data(), produced, s.encoded.data(),
                                               capacity, MethodBase64, nullptr, 0);
    if (r < 0) {
      why = "QX2HsReEncode failed with " + DescribeResult(r);
      return false;
    }
    produced = static_cast<std::int32_t>(strnlen(s.encoded.data(), s.encoded.size()));
  } else {
    if (!Encode(job.method, job.key, s.password, length, text, s.encoded, produced, why)) {
      return false;
    }
    if (IsRawForm(job.method)) {
      if (!ReadRawForm(job.format, stored, storedLength, s.stored, why)) return false;
      expected = s.stored.data();
      expectedLength = s.stored.size();
    }
  }
  if (!SameBytes(s.encoded.data(), static_cast<std::size_t>(produced), expected, expectedLength)) {
    why = "does not match";
    return false;
  }
  return true;
}

}  // namespace qxencode
