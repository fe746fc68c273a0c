#include "core/methods.h"

#include <cctype>

#include "QXEncodeCli.h"

namespace qxencode {

namespace {

struct MethodEntry {
  std::int32_t code;
  const char* name;
};

// The library's method codes (QXEncodeCli.h) and the names operators type.
constexpr MethodEntry kMethods[] = {
    {MethodDes, "des"},       {MethodDigest, "digest"},       {MethodAes, "aes"},
    {MethodBase64, "base64"}, {MethodLetterBlock, "letters"}, {MethodKeyedCbc, "cbc"},
};

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != static_cast<unsigned char>(b[i]))
      return false;
  }
  return true;
}

}  // namespace

std::optional<std::int32_t> ParseMethod(std::string_view text) {
  for (const MethodEntry& m : kMethods) {
    if (SameIgnoringCase(text, m.name)) return m.code;
    if (text.size() == 1 && text[0] == static_cast<char>('0' + m.code)) return m.code;
  }
  return std::nullopt;
}

const char* MethodName(std::int32_t method) {
  for (const MethodEntry& m : kMethods) {
    if (m.code == method) return m.name;
  }
  return "unknown";
}

bool IsRawForm(std::int32_t method) {
  return method == MethodDes || method == MethodDigest || method == MethodAes;
}

bool NeedsKey(std::int32_t method) { return method != MethodDigest && method != MethodBase64; }

const char* MethodList() {
  return "des (1), digest (2), aes (3), base64 (4), letters (5), cbc (6)";
}

}  // namespace qxencode
