/*
 * Calls the library, then checks its answers by converting a second time, backwards or forwards,
 * and comparing bytes. The input of each call is copied into scratch.copy or scratch.hop with a
 * NUL after it, the output buffer is sized beforehand, and a negative result is an error. The
 * proofs leave their second result in scratch.back, so a caller's plain, stored or text must not
 * lie in copy, hop or back. A false return comes with the reason in why, which never contains the
 * value.
 */
#include "core/proof.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "QXEncodeCli.h"
#include "core/capacity.h"
#include "core/methods.h"

namespace qxencode {

namespace {

// Half of the int32 range, 1073741823, so that a length that passes the check converts to
// std::int32_t without loss and still leaves room for the added NUL.
constexpr std::size_t kMaxLength =
    static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max() / 2);
constexpr std::size_t kHsForm = 25;  // 24 digits and a NUL
constexpr std::size_t kHsReads = 8;  // the characters of a password the form reads

const char* KeyData(const Key* key) { return key == nullptr ? nullptr : key->data(); }
std::int32_t KeyLength(const Key* key) { return key == nullptr ? 0 : key->length; }

// A NUL-terminated copy of n bytes: methods 5 and 6 read their input as text.
// Returns the text length, up to the first NUL.
std::int64_t CopyOf(const char* p, std::size_t n, SecretBytes& copy) {
  // The bytes a, b, NUL, c with n = 4 become five bytes and return 2. The added NUL stops strlen
  // when the value has none of its own; callers size their output from both n and this length.
  copy.assign(p, p + n);
  copy.push_back('\0');
  return static_cast<std::int64_t>(std::strlen(copy.data()));
}

std::int32_t Sized(SecretBytes& buffer, std::int64_t need) {
  // At least one byte is allocated so that data() points at real storage even for a need of 0,
  // while the capacity returned stays 0. HsOfPlain relies on the zero fill to find the end of its
  // form.
  buffer.assign(static_cast<std::size_t>(std::max<std::int64_t>(need, 1)), '\0');
  return static_cast<std::int32_t>(need);
}

bool Same(const char* a, std::size_t n, const SecretBytes& b) {
  // An empty vector may have a null data(), which memcmp must not be given, so two empty values
  // are equal without calling it.
  return b.size() == n && (n == 0 || std::memcmp(a, b.data(), n) == 0);
}

std::string Method(std::int32_t method) {
  return std::string(MethodName(method)) + " (" + std::to_string(method) + ")";
}

std::string Called(const char* call, std::int32_t method, std::int32_t result) {
  return std::string(call) + " with method " + Method(method) + " failed with " +
         DescribeResult(result);
}

// Why a plaintext did not come back from a method, from what the method keeps.
std::string Changed(std::int32_t method, const char* plain, std::size_t n) {
  // The zero byte is tested first because letters has both limits: a value with a NUL gets that
  // reason, and one such as a-b gets the reason about letters and digits.
  const MethodFacts* f = FindMethod(method);
  const std::string name = std::string("method ") + MethodName(method);
  if (f != nullptr && f->readsText && std::memchr(plain, '\0', n) != nullptr)
    return name + " reads a value up to its first zero byte: this value would change";
  if (f != nullptr && f->keeps != nullptr)
    return name + " " + f->keeps + ": this value would change";
  return name + " does not give this value back: it would change";
}

std::string NotCanonical(std::int32_t method, const char* form) {
  return std::string("not the canonical ") + form + " of a " + MethodName(method) +
         " value: decoding and encoding again does not give it back (--lenient reads it as the "
         "library does)";
}

}  // namespace

bool EncodeValue(std::int32_t method, const Key* key, const char* plain, std::size_t n,
                 Scratch& scratch, SecretBytes& stored, std::string& why) {
  if (n > kMaxLength) {
    why = "value too long for the library";
    return false;
  }
  const std::int64_t text = CopyOf(plain, n, scratch.copy);
  const auto length = static_cast<std::int32_t>(n);
  const std::int32_t capacity = Sized(stored, EncodeNeed(method, length, text));
  const std::int32_t r = QXEncode(method, scratch.copy.data(), length, stored.data(), capacity,
                                  KeyData(key), KeyLength(key));
  if (r < 0) {
    why = Called("QXEncode", method, r);
    return false;
  }
  // Cuts the buffer from its capacity to the bytes written. After the failure above it keeps its
  // full size, and its contents are no value.
  stored.resize(static_cast<std::size_t>(r));
  return true;
}

bool DecodeValue(std::int32_t method, const Key* key, const char* stored, std::size_t n,
                 Scratch& scratch, SecretBytes& plain, std::string& why) {
  if (n > kMaxLength) {
    why = "value too long for the library";
    return false;
  }
  const std::int64_t text = CopyOf(stored, n, scratch.copy);
  const auto length = static_cast<std::int32_t>(n);
  char* in = scratch.copy.data();
  std::int32_t r = 0;
  const char* call = "QXDecrypt";
  switch (method) {
    case MethodBase64: {
      // Unlike QXDecrypt, gives the empty text for the empty value. (Sized
      // before data(), here and below: it may move the buffer.)
      const std::int32_t capacity = Sized(plain, DecryptTextNeed(method, length, text));
      r = QXDecryptText(method, in, length, plain.data(), capacity, nullptr, 0);
      call = "QXDecryptText";
      break;
    }
    case MethodDigest:
    case MethodKeyedCbc: {
      // No decrypting export offers them: through a re-encoding into Base64.
      SecretBytes& hop = scratch.hop;
      // For the plaintext abc this step leaves YWJj in hop and d = 4, and the next one decodes
      // that to 3 bytes. There d serves as both lengths, because Base64 text contains no NUL.
      const std::int32_t middle = Sized(hop, ReEncodeNeed(method, MethodBase64, length, text));
      const std::int32_t d = QXReEncode(in, length, hop.data(), middle, method, KeyData(key),
                                        KeyLength(key), MethodBase64, nullptr, 0);
      if (d < 0) {
        why = "QXReEncode from " + Method(method) + " to " + Method(MethodBase64) +
              " failed with " + DescribeResult(d);
        return false;
      }
      const std::int32_t capacity = Sized(plain, DecryptTextNeed(MethodBase64, d, d));
      r = QXDecryptText(MethodBase64, hop.data(), d, plain.data(), capacity, nullptr, 0);
      call = "QXDecryptText";
      break;
    }
    default: {
      const std::int32_t capacity = Sized(plain, DecodeNeed(method, length, text));
      r = QXDecrypt(method, in, length, plain.data(), capacity, KeyData(key), KeyLength(key));
      break;
    }
  }
  if (r < 0) {
    why = Called(call, method, r);
    return false;
  }
  plain.resize(static_cast<std::size_t>(r));
  return true;
}

bool ProveStored(std::int32_t method, const Key* key, const char* plain, std::size_t n,
                 const char* stored, std::size_t m, Scratch& scratch, std::string& why) {
  const MethodFacts* f = FindMethod(method);
  SecretBytes& back = scratch.back;
  if (f != nullptr && f->oneWay) {
    if (!EncodeValue(method, key, plain, n, scratch, back, why)) return false;
    if (Same(stored, m, back)) return true;
    why = std::string("method ") + MethodName(method) + " gave another digest when encoding again";
    return false;
  }
  // A failed decoding means the same here as a difference, so Changed replaces the reason it gave.
  // With letters, a-b1 comes back without the hyphen, three bytes against four, and is refused.
  if (DecodeValue(method, key, stored, m, scratch, back, why) && Same(plain, n, back)) return true;
  why = Changed(method, plain, n);
  return false;
}

bool ProveCanonical(std::int32_t method, const Key* key, const char* stored, std::size_t m,
                    const char* plain, std::size_t n, Scratch& scratch, std::string& why) {
  const MethodFacts* f = FindMethod(method);
  // des and aes end here. For base64, a decoder that ignores unused bits reads both YWI= and YWJ=
  // as ab, but encoding ab gives YWI=, so YWJ= is refused.
  if (f != nullptr && f->everyValueCanonical) return true;
  if (!EncodeValue(method, key, plain, n, scratch, scratch.back, why)) return false;
  if (Same(stored, m, scratch.back)) return true;
  why = NotCanonical(method, "form");
  return false;
}

bool ProveText(std::int32_t method, const Key* key, const char* plain, std::size_t n,
               const char* text, std::size_t m, Scratch& scratch, std::string& why) {
  if (m > kMaxLength) {
    why = "value too long for the library";
    return false;
  }
  // QXDecryptText decodes the Base64 of methods 1 and 3 in place.
  const std::int64_t length = CopyOf(text, m, scratch.copy);
  SecretBytes& back = scratch.back;
  const auto size = static_cast<std::int32_t>(m);
  const std::int32_t capacity = Sized(back, DecryptTextNeed(method, size, length));
  const std::int32_t r = QXDecryptText(method, scratch.copy.data(), size, back.data(), capacity,
                                       KeyData(key), KeyLength(key));
  if (r >= 0) {
    back.resize(static_cast<std::size_t>(r));
    if (Same(plain, n, back)) return true;
  }
  why = Changed(method, plain, n);
  return false;
}

bool ProveCanonicalText(std::int32_t method, const Key* key, const char* text, std::size_t m,
                        const char* plain, std::size_t n, Scratch& scratch, std::string& why) {
  if (n > kMaxLength) {
    why = "value too long for the library";
    return false;
  }
  // everyValueCanonical gives no shortcut here: it speaks of the raw ciphertext of des and aes,
  // while the text around that ciphertext may be spelt in more than one way.
  const std::int64_t length = CopyOf(plain, n, scratch.copy);
  SecretBytes& back = scratch.back;
  const auto size = static_cast<std::int32_t>(n);
  const std::int32_t capacity = Sized(back, EncryptTextNeed(method, size, length));
  const std::int32_t r = QXEncryptText(method, scratch.copy.data(), size, back.data(), capacity,
                                       KeyData(key), KeyLength(key));
  if (r < 0) {
    why = Called("QXEncryptText", method, r);
    return false;
  }
  back.resize(static_cast<std::size_t>(r));
  if (Same(text, m, back)) return true;
  why = NotCanonical(method, "text");
  return false;
}

bool HsOfPlain(const std::uint32_t* hsKey, const char* plain, std::size_t n, Scratch& scratch,
               SecretBytes& form, std::string& why) {
  SecretBytes& text = scratch.hop;
  text.clear();
  if (!AppendRawForm(Format::Base64, plain, n, text)) {
    why = "value too long for the library";
    return false;
  }
  const auto length = static_cast<std::int32_t>(text.size());
  text.push_back('\0');
  const std::int32_t capacity = Sized(form, HsNeed(MethodBase64, length, length));
  const std::int32_t r =
      QX2HsReEncodeExt(text.data(), length, form.data(), capacity, MethodBase64, nullptr, 0, hsKey);
  // The call returns the length of the plaintext it read, not of the form: abc goes in as YWJj,
  // length 4, and must report 3. The form's own length is therefore taken from its first NUL
  // below.
  if (r < 0 || static_cast<std::size_t>(r) != n) {
    why = r < 0 ? Called("QX2HsReEncodeExt", MethodBase64, r)
                : "the Hs form does not read this value back: it would change";
    return false;
  }
  form.resize(strnlen(form.data(), form.size()));
  return true;
}

bool ProveHs(const std::uint32_t* hsKey, const char* plain, std::size_t n, const char* hs,
             std::size_t m, std::int32_t decoded, Scratch& scratch, std::string& why) {
  // A NUL at index 3 is refused, while one at index 9 is let through, since the form does not read
  // that far.
  if (std::memchr(plain, '\0', std::min(n, kHsReads)) != nullptr) {
    why = "the Hs form reads a password up to its first zero byte: this value would change";
    return false;
  }
  // The sign is tested before the cast to size_t, and the lengths (m must be 24) before the
  // costlier conversion. Whatever reason HsOfPlain gave is replaced by the general one.
  if (decoded < 0 || static_cast<std::size_t>(decoded) != n || m + 1 != kHsForm ||
      !HsOfPlain(hsKey, plain, n, scratch, scratch.back, why) || !Same(hs, m, scratch.back)) {
    why = "the Hs form did not come out the same when converted again";
    return false;
  }
  return true;
}

}  // namespace qxencode
