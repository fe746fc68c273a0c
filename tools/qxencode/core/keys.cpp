#include "core/keys.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace qxencode {

namespace {

// Far above any key a method reads; stops a mistaken path such as a device.
constexpr std::size_t kMaxKeyFile = 1 << 20;

bool ReadSource(const KeySource& source, SecretBytes& bytes, std::string& error) {
  if (!source.env.empty()) {
    const char* value = std::getenv(source.env.c_str());
    if (value == nullptr) {
      error = "environment variable " + source.env + " is not set";
      return false;
    }
    bytes.assign(value, value + std::strlen(value));
    return true;
  }
  std::FILE* f = std::fopen(source.file.c_str(), "rb");
  if (f == nullptr) {
    error = "cannot open key file " + source.file + ": " + std::strerror(errno);
    return false;
  }
  char chunk[4096];
  std::size_t got = 0;
  bool tooLarge = false;
  while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
    Append(bytes, chunk, got);
    if (bytes.size() > kMaxKeyFile) {
      tooLarge = true;
      break;
    }
  }
  Wipe(chunk, sizeof chunk);
  const bool readError = std::ferror(f) != 0;
  std::fclose(f);
  if (tooLarge) {
    error = "key file " + source.file + " is larger than 1 MiB";
    return false;
  }
  if (readError) {
    error = "cannot read key file " + source.file;
    return false;
  }
  if (!bytes.empty() && bytes.back() == '\n') {
    bytes.pop_back();
    if (!bytes.empty() && bytes.back() == '\r') bytes.pop_back();
  }
  return true;
}

bool ParseWord(std::string_view text, std::uint32_t& word) {
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    text.remove_prefix(2);
  if (text.empty() || text.size() > 8) return false;
  word = 0;
  for (char c : text) {
    int v = -1;
    if (c >= '0' && c <= '9') v = c - '0';
    if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    if (v < 0) return false;
    word = word << 4 | static_cast<std::uint32_t>(v);
  }
  return true;
}

}  // namespace

bool LoadKey(const KeySource& source, Key& key, std::string& error) {
  key.bytes.clear();
  if (!ReadSource(source, key.bytes, error)) return false;
  if (key.bytes.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max() - 1)) {
    error = "key too long";
    return false;
  }
  key.length = static_cast<std::int32_t>(key.bytes.size());
  key.bytes.push_back('\0');
  key.present = true;
  return true;
}

bool ParseHsKey(std::string_view text, std::uint32_t (&words)[2], std::string& why) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || !ParseWord(text.substr(0, colon), words[0]) ||
      !ParseWord(text.substr(colon + 1), words[1])) {
    why = "an Hs key pair is two hex words first:second, each of 1 to 8 digits";
    return false;
  }
  return true;
}

bool LoadHsKey(const KeySource& source, std::uint32_t (&words)[2], std::string& error) {
  SecretBytes bytes;
  if (!ReadSource(source, bytes, error)) return false;
  std::string why;
  if (!ParseHsKey(std::string_view(bytes.data(), bytes.size()), words, why)) {
    // The text is a secret: say where it came from, not what it was.
    error =
        (source.env.empty() ? "key file " + source.file : "variable " + source.env) + ": " + why;
    return false;
  }
  return true;
}

}  // namespace qxencode
