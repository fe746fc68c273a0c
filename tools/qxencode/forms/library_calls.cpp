#include "forms/library_calls.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "QXEncodeCli.h"
#include "core/capacity.h"
#include "forms/registry.h"

namespace qxencode {

namespace {

// Half the library's signed 32-bit range: every capacity of a value this
// long still fits in it.
constexpr std::size_t kMaxLength =
    static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max() / 2);
constexpr std::size_t kHsForm = 25;  // 24 digits and a NUL
constexpr std::size_t kHsReads = 8;  // the characters of a password the form reads

using Need = std::int64_t (*)(std::int32_t, std::int64_t, std::int64_t);

const char* KeyData(const Key* key) { return key == nullptr ? nullptr : key->data(); }
std::int32_t KeyLength(const Key* key) { return key == nullptr ? 0 : key->length; }

// A NUL-terminated copy of n bytes: methods 5 and 6 read their input as text.
// Returns the text length, up to the first NUL.
std::int64_t CopyOf(const char* p, std::size_t n, SecretBytes& copy) {
  copy.assign(p, p + n);
  copy.push_back('\0');
  return static_cast<std::int64_t>(std::strlen(copy.data()));
}

// Never an empty vector: its data() may be null, which the library refuses.
std::int32_t Sized(SecretBytes& buffer, std::int64_t need) {
  buffer.assign(static_cast<std::size_t>(std::max<std::int64_t>(need, 1)), '\0');
  return static_cast<std::int32_t>(need);
}

bool Same(const char* a, std::size_t n, const SecretBytes& b) {
  return b.size() == n && (n == 0 || std::memcmp(a, b.data(), n) == 0);
}

std::string Method(std::int32_t method) {
  return std::string(MethodName(method)) + " (" + std::to_string(method) + ")";
}

Result Called(const char* call, std::int32_t method, std::int32_t result) {
  return Result::Refused(std::string(call) + " with method " + Method(method) + " failed with " +
                         DescribeResult(result));
}

Result TooLong() { return Result::Refused("value too long for the library"); }

// Why a plaintext did not come back from a method, from what the method keeps.
Result Changed(std::int32_t method, const char* plain, std::size_t n) {
  const FormRow* row = FormOfMethod(method);
  const std::string name = std::string("method ") + MethodName(method);
  if (row != nullptr && row->readsText && std::memchr(plain, '\0', n) != nullptr)
    return Result::Refused(name +
                           " reads a value up to its first zero byte: this value would change");
  if (row != nullptr && row->keeps != nullptr)
    return Result::Refused(name + " " + row->keeps + ": this value would change");
  return Result::Refused(name + " does not give this value back: it would change");
}

Result NotCanonical(std::int32_t method, const char* form) {
  return Result::Refused(std::string("not the canonical ") + form + " of a " + MethodName(method) +
                         " value: decoding and encoding again does not give it back (--lenient "
                         "reads it as the library does)");
}

// One call of an export shaped (method, input, length, output, capacity,
// key, key length) on a copy of the n bytes at in, which the text pair's
// decoder may overwrite.
template <typename Export>
Result Call(Export call, const char* name, Need need, std::int32_t method, const Key* key,
            const char* in, std::size_t n, Scratch& scratch, SecretBytes& out) {
  if (n > kMaxLength) return TooLong();
  const std::int64_t text = CopyOf(in, n, scratch.copy);
  const auto length = static_cast<std::int32_t>(n);
  // Sized before data(): it may move the buffer.
  const std::int32_t capacity = Sized(out, need(method, length, text));
  const std::int32_t r =
      call(method, scratch.copy.data(), length, out.data(), capacity, KeyData(key), KeyLength(key));
  if (r < 0) return Called(name, method, r);
  out.resize(static_cast<std::size_t>(r));
  return Result::Ok();
}

}  // namespace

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

Result EncodeValue(std::int32_t method, const Key* key, const char* plain, std::size_t n,
                   Scratch& scratch, SecretBytes& stored) {
  return Call(QXEncode, "QXEncode", EncodeNeed, method, key, plain, n, scratch, stored);
}

Result EncryptValue(std::int32_t method, const Key* key, const char* plain, std::size_t n,
                    Scratch& scratch, SecretBytes& stored) {
  return Call(QXEncrypt, "QXEncrypt", EncodeNeed, method, key, plain, n, scratch, stored);
}

Result EncryptTextValue(std::int32_t method, const Key* key, const char* plain, std::size_t n,
                        Scratch& scratch, SecretBytes& text) {
  return Call(QXEncryptText, "QXEncryptText", EncryptTextNeed, method, key, plain, n, scratch,
              text);
}

Result DecryptTextValue(std::int32_t method, const Key* key, const char* text, std::size_t n,
                        Scratch& scratch, SecretBytes& plain) {
  // Decodes the Base64 of methods 1 and 3 in place: in our own copy.
  return Call(QXDecryptText, "QXDecryptText", DecryptTextNeed, method, key, text, n, scratch,
              plain);
}

Result DecodeValue(std::int32_t method, const Key* key, const char* stored, std::size_t n,
                   Scratch& scratch, SecretBytes& plain) {
  if (method == MethodBase64 && n == 0) {
    plain.clear();  // the Base64 of the empty value, which QXDecrypt refuses
    return Result::Ok();
  }
  if (method != MethodDigest && method != MethodKeyedCbc) {
    return Call(QXDecrypt, "QXDecrypt", DecodeNeed, method, key, stored, n, scratch, plain);
  }
  if (n > kMaxLength) return TooLong();
  const std::int64_t text = CopyOf(stored, n, scratch.copy);
  const auto length = static_cast<std::int32_t>(n);
  SecretBytes& hop = scratch.hop;
  const std::int32_t middle = Sized(hop, ReEncodeNeed(method, MethodBase64, length, text));
  const std::int32_t d = QXReEncode(scratch.copy.data(), length, hop.data(), middle, method,
                                    KeyData(key), KeyLength(key), MethodBase64, nullptr, 0);
  if (d < 0) {
    return Result::Refused("QXReEncode from " + Method(method) + " to " + Method(MethodBase64) +
                           " failed with " + DescribeResult(d));
  }
  const std::int32_t capacity = Sized(plain, DecryptTextNeed(MethodBase64, d, d));
  const std::int32_t r =
      QXDecryptText(MethodBase64, hop.data(), d, plain.data(), capacity, nullptr, 0);
  if (r < 0) return Called("QXDecryptText", MethodBase64, r);
  plain.resize(static_cast<std::size_t>(r));
  return Result::Ok();
}

Result ProveStored(std::int32_t method, const Key* key, const char* plain, std::size_t n,
                   const char* stored, std::size_t m, Scratch& scratch) {
  SecretBytes& back = scratch.back;
  if (method == MethodDigest) {
    const Result again = EncodeValue(method, key, plain, n, scratch, back);
    if (!again.ok()) return again;
    if (Same(stored, m, back)) return Result::Ok();
    return Result::Refused("method digest gave another digest when encoding again");
  }
  if (DecodeValue(method, key, stored, m, scratch, back).ok() && Same(plain, n, back))
    return Result::Ok();
  return Changed(method, plain, n);
}

Result ProveText(std::int32_t method, const Key* key, const char* plain, std::size_t n,
                 const char* text, std::size_t m, Scratch& scratch) {
  if (DecryptTextValue(method, key, text, m, scratch, scratch.back).ok() &&
      Same(plain, n, scratch.back))
    return Result::Ok();
  return Changed(method, plain, n);
}

Result ProveCanonical(std::int32_t method, const Key* key, const char* stored, std::size_t m,
                      const char* plain, std::size_t n, Scratch& scratch) {
  const FormRow* row = FormOfMethod(method);
  if (row != nullptr && row->everyValueCanonical) return Result::Ok();
  const Result again = EncodeValue(method, key, plain, n, scratch, scratch.back);
  if (!again.ok()) return again;
  return Same(stored, m, scratch.back) ? Result::Ok() : NotCanonical(method, "form");
}

Result ProveCanonicalText(std::int32_t method, const Key* key, const char* text, std::size_t m,
                          const char* plain, std::size_t n, Scratch& scratch) {
  const Result again = EncryptTextValue(method, key, plain, n, scratch, scratch.back);
  if (!again.ok()) return again;
  return Same(text, m, scratch.back) ? Result::Ok() : NotCanonical(method, "text");
}

namespace {

// The Base64 text of a plaintext, the input of both Hs exports.
Result Base64Of(const char* plain, std::size_t n, Scratch& scratch, std::int32_t& length) {
  if (n > kMaxLength) return TooLong();
  const char empty = '\0';
  SecretBytes& text = scratch.hop;
  const auto size = static_cast<std::int32_t>(n);
  const std::int32_t capacity = Sized(text, EncodeNeed(MethodBase64, size, size));
  length = QXEncode(MethodBase64, n == 0 ? &empty : plain, size, text.data(), capacity, nullptr, 0);
  if (length < 0) return Called("QXEncode", MethodBase64, length);
  return Result::Ok();
}

Result HsCall(const std::uint32_t* hsKey, bool ext, const char* plain, std::size_t n,
              Scratch& scratch, SecretBytes& form) {
  std::int32_t length = 0;
  const Result text = Base64Of(plain, n, scratch, length);
  if (!text.ok()) return text;
  const char* in = scratch.hop.data();
  const std::int32_t capacity = Sized(form, HsNeed(MethodBase64, length, length));
  const std::int32_t r =
      ext ? QX2HsReEncodeExt(in, length, form.data(), capacity, MethodBase64, nullptr, 0, hsKey)
          : QX2HsReEncode(in, length, form.data(), capacity, MethodBase64, nullptr, 0);
  if (r < 0) return Called(ext ? "QX2HsReEncodeExt" : "QX2HsReEncode", MethodBase64, r);
  // The result is the length decoded; the form is the text in the output.
  if (static_cast<std::size_t>(r) != n)
    return Result::Refused("the Hs form does not read this value back: it would change");
  form.resize(strnlen(form.data(), form.size()));
  return Result::Ok();
}

}  // namespace

Result HsOfPlain(const std::uint32_t* hsKey, const char* plain, std::size_t n, Scratch& scratch,
                 SecretBytes& form) {
  return HsCall(hsKey, hsKey != nullptr, plain, n, scratch, form);
}

Result ProveHs(const std::uint32_t* hsKey, const char* plain, std::size_t n, const char* form,
               std::size_t m, Scratch& scratch) {
  if (std::memchr(plain, '\0', std::min(n, kHsReads)) != nullptr) {
    return Result::Refused(
        "the Hs form reads a password up to its first zero byte: this value would change");
  }
  if (m + 1 != kHsForm || !HsCall(hsKey, true, plain, n, scratch, scratch.back).ok() ||
      !Same(form, m, scratch.back)) {
    return Result::Refused("the Hs form did not come out the same when converted again");
  }
  return Result::Ok();
}

}  // namespace qxencode
