#include "core/formats.h"

#include <cstdint>
#include <cstring>
#include <limits>

#include "QXEncodeCli.h"
#include "core/capacity.h"

namespace qxencode {

namespace {

// Value of each byte as a hex digit, -1 for the others (computed from the
// ASCII codes of 0-9, a-f and A-F).
struct HexTable {
  signed char value[256];
  constexpr HexTable() : value() {
    for (int i = 0; i < 256; ++i) value[i] = -1;
    for (int i = 0; i < 10; ++i) value['0' + i] = static_cast<signed char>(i);
    for (int i = 0; i < 6; ++i) {
      value['a' + i] = static_cast<signed char>(10 + i);
      value['A' + i] = static_cast<signed char>(10 + i);
    }
  }
};
constexpr HexTable kHex;

// The cast keeps bytes above 127 from indexing before the table where char is signed.
int HexValue(char c) { return kHex.value[static_cast<unsigned char>(c)]; }

constexpr std::size_t kMaxLength =
    static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());

bool ReadHex(const char* text, std::size_t n, SecretBytes& bytes, std::string& why) {
  if (n % 2 != 0) {
    why = "hex value of odd length " + std::to_string(n);
    return false;
  }
  bytes.resize(n / 2);
  for (std::size_t i = 0; i < n; i += 2) {
    const int high = HexValue(text[i]);
    const int low = HexValue(text[i + 1]);
    if (high < 0 || low < 0) {
      // Positions count from 1: in "4x" the low digit fails at i = 0, and character 2 is named.
      why = "not a hex value (character " + std::to_string(high < 0 ? i + 1 : i + 2) + ")";
      return false;
    }
    // "a7" gives 10 * 16 + 7 = 167.
    bytes[i / 2] = static_cast<char>(high * 16 + low);
  }
  return true;
}

// Decodes through the library, then encodes the bytes again: the library's
// decoder reads any text of fitting length, so only text that comes back
// unchanged was canonical Base64.
bool ReadBase64(const char* text, std::size_t n, SecretBytes& bytes, std::string& why) {
  if (n > kMaxLength / 2) {
    why = "value too long";
    return false;
  }
  const auto length = static_cast<std::int32_t>(n);
  // The library gets a copy that ends in a NUL, and text stays as it came for the comparison
  // below.
  SecretBytes copy(text, text + n);
  copy.push_back('\0');
  bytes.resize(static_cast<std::size_t>(DecryptTextNeed(MethodBase64, length, length)));
  const std::int32_t m = QXDecryptText(MethodBase64, copy.data(), length, bytes.data(),
                                       static_cast<std::int32_t>(bytes.size()), nullptr, 0);
  if (m >= 0) {
    SecretBytes again;
    // "QQ==" and "QR==" both carry the byte 0x41 in their first 8 bits, but encoding that byte
    // gives "QQ==", so "QR==" is refused.
    if (AppendRawForm(Format::Base64, bytes.data(), static_cast<std::size_t>(m), again) &&
        again.size() == n && std::memcmp(again.data(), text, n) == 0) {
      bytes.resize(static_cast<std::size_t>(m));
      return true;
    }
  }
  why = "not a Base64 value";
  return false;
}

}  // namespace

// The names of the formats, in the order of Format.
constexpr const char* kFormatNames[] = {"hex", "base64", "raw"};

std::optional<Format> ParseFormat(std::string_view text) {
  for (std::size_t i = 0; i < 3; ++i) {
    if (text == kFormatNames[i]) return static_cast<Format>(i);
  }
  return std::nullopt;
}

const char* FormatName(Format format) { return kFormatNames[static_cast<std::size_t>(format)]; }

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

bool AppendRawForm(Format format, const char* bytes, std::size_t n, SecretBytes& out) {
  static const char kDigits[] = "0123456789abcdef";
  switch (format) {
    case Format::Hex:
      out.reserve(out.size() + 2 * n);
      for (std::size_t i = 0; i < n; ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 15]);
      }
      return true;
    case Format::Base64: {
      // At the limit, 1073741823 bytes, the Base64 text is 1431655764 characters, which still fits
      // a signed 32-bit length.
      if (n > kMaxLength / 2) return false;
      const auto length = static_cast<std::int32_t>(n);
      const std::size_t start = out.size();
      out.resize(start + static_cast<std::size_t>(EncodeNeed(MethodBase64, length, length)));
      // An empty vector's data() may be null, so empty input points at a real byte while length
      // stays 0.
      const char empty = '\0';
      const std::int32_t r =
          QXEncode(MethodBase64, n == 0 ? &empty : bytes, length, out.data() + start,
                   static_cast<std::int32_t>(out.size() - start), nullptr, 0);
      // On a refusal the cut back to start leaves the caller's earlier output as it was.
      out.resize(r < 0 ? start : start + static_cast<std::size_t>(r));
      return r >= 0;
    }
    case Format::Raw:
      Append(out, bytes, n);
      return true;
  }
  return false;
}

bool ReadRawForm(Format format, const char* text, std::size_t n, SecretBytes& bytes,
                 std::string& why) {
  switch (format) {
    case Format::Hex:
      return ReadHex(text, n, bytes, why);
    case Format::Base64:
      return ReadBase64(text, n, bytes, why);
    case Format::Raw:
      bytes.assign(text, text + n);
      return true;
  }
  return false;
}

}  // namespace qxencode
