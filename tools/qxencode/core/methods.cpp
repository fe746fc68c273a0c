#include "core/methods.h"

#include <cctype>
#include <cstring>

#include "QXEncodeCli.h"

namespace qxencode {

namespace {

// Codes from QXEncodeCli.h; how each method treats its key and its plaintext
// as the library documents it: des reads 8 key bytes, aes 32 (its key size
// set by the first zero byte), letters the key text's first 10 characters,
// cbc every byte of a key of 32 or more and a shorter one as text; letters
// keeps only ASCII letters and digits, letters and cbc end a text at a NUL;
// des and aes decipher any buffer of any length, and encipher it back.
constexpr MethodFacts kMethods[] = {
    // code, name, raw, oneWay, pair, canonical, key use, key bytes, text, keeps, value
    {MethodDes, "des", true, false, true, true, KeyUse::Bytes, 8, false, nullptr,
     "ciphertext as long as the plaintext, raw bytes (--format)"},
    {MethodDigest, "digest", true, true, false, false, KeyUse::None, 0, false, nullptr,
     "16-byte digest, raw bytes (--format); cannot be decoded"},
    {MethodAes, "aes", true, false, true, true, KeyUse::AesBytes, 32, false, nullptr,
     "ciphertext as long as the plaintext, raw bytes (--format)"},
    {MethodBase64, "base64", false, false, true, false, KeyUse::None, 0, false, nullptr,
     "Base64 text"},
    {MethodLetterBlock, "letters", false, false, true, false, KeyUse::Text, 10, true,
     "keeps only letters and digits", "20 letters A to P per 10 characters"},
    {MethodKeyedCbc, "cbc", false, false, false, false, KeyUse::TextBelow, 32, true, nullptr,
     "Base64 text"},
};

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != static_cast<unsigned char>(b[i]))
      return false;
  }
  return true;
}

std::int32_t TextLength(const char* key, std::int32_t keyLength) {
  const void* nul = std::memchr(key, '\0', static_cast<std::size_t>(keyLength));
  return nul == nullptr ? keyLength
                        : static_cast<std::int32_t>(static_cast<const char*>(nul) - key);
}

}  // namespace

const MethodFacts* FindMethod(std::int32_t code) {
  for (const MethodFacts& m : kMethods) {
    if (m.code == code) return &m;
  }
  return nullptr;
}

std::optional<std::int32_t> ParseMethod(std::string_view text) {
  for (const MethodFacts& m : kMethods) {
    if (SameIgnoringCase(text, m.name)) return m.code;
    if (text.size() == 1 && text[0] == static_cast<char>('0' + m.code)) return m.code;
  }
  return std::nullopt;
}

const char* MethodName(std::int32_t method) {
  const MethodFacts* m = FindMethod(method);
  return m == nullptr ? "unknown" : m->name;
}

bool IsRawForm(std::int32_t method) {
  const MethodFacts* m = FindMethod(method);
  return m != nullptr && m->rawForm;
}

bool NeedsKey(std::int32_t method) {
  const MethodFacts* m = FindMethod(method);
  return m != nullptr && m->keyUse != KeyUse::None;
}

std::string MethodList() {
  std::string list;
  for (const MethodFacts& m : kMethods) {
    if (!list.empty()) list += ", ";
    list += std::string(m.name) + " (" + std::to_string(m.code) + ")";
  }
  return list;
}

std::string MethodListing() {
  std::string text = "method   code  key  value\n";
  for (const MethodFacts& m : kMethods) {
    std::string row = m.name;
    row.resize(9, ' ');
    row += std::to_string(m.code);
    row.resize(15, ' ');
    row += m.keyUse == KeyUse::None ? "no   " : "yes  ";
    text += row + m.value + "\n";
  }
  return text;
}

std::int32_t KeyBytesUsed(std::int32_t method, const char* key, std::int32_t keyLength) {
  const MethodFacts* m = FindMethod(method);
  if (m == nullptr || key == nullptr || keyLength <= 0) return 0;
  const std::int32_t cut = keyLength < m->keyBytes ? keyLength : m->keyBytes;
  switch (m->keyUse) {
    case KeyUse::None:
      return 0;
    case KeyUse::Bytes:
      return cut;
    case KeyUse::AesBytes: {
      // A zero byte at z makes the key ceil(z / 4) words long, rounded up to
      // the next AES size of 4, 6 or 8 words.
      const std::int32_t z = TextLength(key, cut);
      if (z == cut) return cut;
      const std::int32_t size = z <= 16 ? 16 : z <= 24 ? 24 : 32;
      return cut < size ? cut : size;
    }
    case KeyUse::Text: {
      const std::int32_t text = TextLength(key, keyLength);
      return text < m->keyBytes ? text : m->keyBytes;
    }
    case KeyUse::TextBelow:
      return keyLength >= m->keyBytes ? keyLength : TextLength(key, keyLength);
  }
  return 0;
}

}  // namespace qxencode
