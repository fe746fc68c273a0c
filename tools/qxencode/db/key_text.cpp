/*
 * Writes a row key as kind, length and value per cell and parses that form back; the length lets a
 * value hold colons or digits without escaping. A separate display form drops kinds and lengths,
 * so it cannot be decoded.
 */
#include "db/key_text.h"

#include <cstdlib>

namespace qxencode {

namespace {

constexpr char kHex[] = "0123456789abcdef";

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string EncodeKey(const RowKey& key) {
  std::string out;
  for (const KeyCell& c : key) {
    std::string bytes;
    if (c.kind == KeyCell::Kind::Blob) {
      for (char b : c.bytes) {
        // Without the unsigned cast a negative char would index before kHex.
        bytes += kHex[static_cast<unsigned char>(b) >> 4];
        bytes += kHex[static_cast<unsigned char>(b) & 15];
      }
    } else {
      bytes = c.bytes;
    }
    // For a blob the size counts hex digits, not bytes: 00 ff gives b4:00ff.
    out += static_cast<char>(c.kind) + std::to_string(bytes.size()) + ":" + bytes;
  }
  return out;
}

// On false, key may still hold the cells decoded before the bad one.
bool DecodeKey(const std::string& text, RowKey& key) {
  key.clear();
  std::size_t at = 0;
  while (at < text.size()) {
    KeyCell c;
    const char kind = text[at++];
    if (kind != 'i' && kind != 'r' && kind != 't' && kind != 'b') return false;
    c.kind = static_cast<KeyCell::Kind>(kind);
    const std::size_t colon = text.find(':', at);
    if (colon == std::string::npos || colon == at) return false;
    char* end = nullptr;
    const unsigned long long n = std::strtoull(text.c_str() + at, &end, 10);
    // The number must end right at the colon, so 5x: fails; bounding n by what remains keeps at
    // inside text.
    if (end != text.c_str() + colon || n > text.size() - colon - 1) return false;
    const std::string bytes = text.substr(colon + 1, n);
    at = colon + 1 + n;
    if (c.kind != KeyCell::Kind::Blob) {
      c.bytes = bytes;
    } else {
      if (bytes.size() % 2 != 0) return false;
      for (std::size_t i = 0; i < bytes.size(); i += 2) {
        const int hi = HexDigit(bytes[i]), lo = HexDigit(bytes[i + 1]);
        if (hi < 0 || lo < 0) return false;
        c.bytes += static_cast<char>(hi * 16 + lo);
      }
    }
    key.push_back(std::move(c));
  }
  // Empty text skips the loop and is refused here.
  return !key.empty();
}

std::string ShowKey(const RowKey& key) {
  std::string out;
  for (const KeyCell& c : key) {
    if (!out.empty()) out += ", ";
    if (c.kind != KeyCell::Kind::Blob) {
      out += c.bytes;
      continue;
    }
    out += "x'";
    for (char b : c.bytes) {
      out += kHex[static_cast<unsigned char>(b) >> 4];
      out += kHex[static_cast<unsigned char>(b) & 15];
    }
    out += "'";
  }
  // An empty key shows as ().
  return key.size() == 1 ? out : "(" + out + ")";
}

}  // namespace qxencode
