/*
 * Works out how much of a key a method really uses, and words a warning when part of it is
 * ignored. KeyLengthWarning relies on KeyBytesUsed, so the two switches have to agree on each
 * KeyUse.
 */
#include "forms/key_use.h"

#include <cstring>

namespace qxencode {

namespace {

std::int32_t TextLength(const char* key, std::int32_t keyLength) {
  const void* nul = std::memchr(key, '\0', static_cast<std::size_t>(keyLength));
  return nul == nullptr ? keyLength
                        : static_cast<std::int32_t>(static_cast<const char*>(nul) - key);
}

}  // namespace

std::int32_t KeyBytesUsed(const FormRow& row, const char* key, std::int32_t keyLength) {
  if (key == nullptr || keyLength <= 0) return 0;
  const std::int32_t cut = keyLength < row.keyBytes ? keyLength : row.keyBytes;
  switch (row.keyUse) {
    case KeyUse::None:
      return 0;
    case KeyUse::Bytes:
      return cut;
    case KeyUse::AesBytes: {
      // A zero byte at z makes the key ceil(z / 4) words long, rounded up to
      // the next AES size of 4, 6 or 8 words.
      const std::int32_t z = TextLength(key, cut);
      if (z == cut) return cut;
      // With 32 bytes, a first zero at 5 uses 16, at 17 uses 24 and at 25 all 32. A 20-byte key
      // with its zero at 18 picks 24, and is cut to the 20 it has.
      const std::int32_t size = z <= 16 ? 16 : z <= 24 ? 24 : 32;
      return cut < size ? cut : size;
    }
    case KeyUse::Text: {
      const std::int32_t text = TextLength(key, keyLength);
      return text < row.keyBytes ? text : row.keyBytes;
    }
    case KeyUse::TextBelow:
      // If keyBytes were 8, a 10-byte key with a zero at 3 would count 10, but a 6-byte one 3.
      return keyLength >= row.keyBytes ? keyLength : TextLength(key, keyLength);
  }
  return 0;
}

std::string KeyLengthWarning(const FormRow& row, const Key& key, const std::string& option) {
  if (!key.present || key.length == 0 || row.keyUse == KeyUse::None) return {};
  // An empty result means there is nothing to warn about; a key used to its last byte ends here.
  if (KeyBytesUsed(row, key.bytes.data(), key.length) >= key.length) return {};
  const std::string bytes = std::to_string(row.keyBytes);
  std::string what;
  switch (row.keyUse) {
    case KeyUse::None:
      return {};
    case KeyUse::Bytes:
      what = "reads the first " + bytes + " bytes of a key";
      break;
    case KeyUse::AesBytes:
      what = "reads the first " + bytes +
             " bytes of a key, and only 16 or 24 of them when a zero byte comes early";
      break;
    case KeyUse::Text:
      what = "reads a key up to its first zero byte, at most " + bytes + " characters";
      break;
    case KeyUse::TextBelow:
      what = "reads a key shorter than " + bytes + " bytes up to its first zero byte";
      break;
  }
  return "warning: " + option + ": method " + row.name + " " + what +
         "; the rest of this key is ignored";
}

}  // namespace qxencode
