#include "db/row_forms.h"

#include <algorithm>

#include "QXEncodeCli.h"
#include "core/capacity.h"
#include "core/methods.h"
#include "core/text_check.h"

namespace qxencode {

namespace {

// The characters of n raw bytes in a format.
std::int64_t FormLength(Format format, std::int64_t n) {
  switch (format) {
    case Format::Hex:
      return 2 * n;
    case Format::Base64:
      return 4 * ((n + 2) / 3);
    case Format::Raw:
      break;
  }
  return n;
}

// The most raw bytes that a stored form of n characters stands for.
std::int64_t RawLength(Format format, std::int64_t n) {
  switch (format) {
    case Format::Hex:
      return n / 2;
    case Format::Base64:
      return 3 * ((n + 3) / 4);
    case Format::Raw:
      break;
  }
  return n;
}

bool Base64Text(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/';
  });
}

}  // namespace

bool RowForms::DecodeOld(const SecretBytes& value, Scratch& scratch, SecretBytes& plain,
                         std::string& why) const {
  return DecodeStored(s_.from, s_.fromFormat, s_.fromKey, s_.lenient, value.data(), value.size(),
                      scratch, plain, why);
}

bool RowForms::MakeNew(const SecretBytes& plain, Scratch& scratch, SecretBytes& out,
                       std::string& why) const {
  return s_.target->Make(plain, scratch, out, why);
}

bool RowForms::NewDecodes() const { return s_.to != kMethodArgon2id && s_.to != MethodDigest; }

bool RowForms::IsNew(const SecretBytes& value, Scratch& scratch, SecretBytes& plain) const {
  plain.clear();
  if (s_.to == kMethodArgon2id) {
    const std::string_view text(value.data(), value.size());
    Argon2Params params;
    if (!Argon2ParseParams(text, params)) return false;
    // The salt and the hash after the parameters.
    const std::size_t hash = text.rfind('$'), salt = text.rfind('$', hash - 1);
    return Base64Text(text.substr(salt + 1, hash - salt - 1)) && Base64Text(text.substr(hash + 1));
  }
  std::string why;
  if (s_.to == MethodDigest) {
    SecretBytes bytes;
    return ReadRawForm(s_.toFormat, value.data(), value.size(), bytes, why) &&
           bytes.size() == QX_DIGEST_BYTES;
  }
  return DecodeStored(s_.to, s_.toFormat, s_.toKey, false, value.data(), value.size(), scratch,
                      plain, why) &&
         IsText(plain);
}

bool RowForms::IsText(const SecretBytes& plain) {
  return LooksLikeText(plain.data(), plain.size());
}

std::int64_t RowForms::LongestNew(std::int64_t longestStored) const {
  if (s_.to == kMethodArgon2id) {
    // "$argon2id$v=19$m=M,t=T,p=1$" and the salt (16 bytes) and hash (32
    // bytes) in Base64 without padding, as libsodium writes them.
    const std::string head = "$argon2id$v=19$m=" + std::to_string(s_.argon2.memoryKib) +
                             ",t=" + std::to_string(s_.argon2.time) + ",p=1$";
    return static_cast<std::int64_t>(head.size()) + 22 + 1 + 43;
  }
  const std::int64_t stored =
      IsRawForm(s_.from) ? RawLength(s_.fromFormat, longestStored) : longestStored;
  const std::int64_t plain = DecodedMax(s_.from, stored, stored);
  const std::int64_t made = EncodeNeed(s_.to, plain, plain);
  // The text forms end with a NUL that is not stored.
  return IsRawForm(s_.to) ? FormLength(s_.toFormat, made) : made - 1;
}

}  // namespace qxencode
