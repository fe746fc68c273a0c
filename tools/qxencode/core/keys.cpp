#include "core/keys.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace qxencode {

namespace {

// Far above any key a method reads; stops a mistaken path such as a device.
constexpr std::size_t kMaxKeyFile = 1 << 20;

bool ReadVariable(const KeySource& source, SecretBytes& bytes, std::string& error) {
  char* value = std::getenv(source.env.c_str());
  if (value == nullptr) {
    error = source.envOption + ": the variable is not set";
    return false;
  }
  const std::size_t n = std::strlen(value);
  bytes.assign(value, value + n);
  // The value stays readable in /proc/PID/environ as long as its bytes do.
  Wipe(value, n);
  unsetenv(source.env.c_str());
  return true;
}

KeyStatus ReadFile(const KeySource& source, SecretBytes& bytes, std::string& error) {
  const int fd = open(source.file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = source.fileOption + ": cannot open the file: " + std::strerror(errno);
    return KeyStatus::Failed;
  }
  char chunk[4096];
  const WipeOnExit<decltype(chunk)> wipe(chunk);
  ssize_t got = 0;
  while ((got = read(fd, chunk, sizeof chunk)) != 0) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 || bytes.size() + static_cast<std::size_t>(got) > kMaxKeyFile) break;
    Append(bytes, chunk, static_cast<std::size_t>(got));
  }
  const int readErrno = errno;
  close(fd);
  if (got > 0) {
    error = source.fileOption + ": the file is larger than 1 MiB";
    return KeyStatus::Failed;
  }
  if (got < 0) {
    error = source.fileOption + ": cannot read the file: " + std::strerror(readErrno);
    return KeyStatus::Failed;
  }
  if (!bytes.empty() && bytes.back() == '\n') {
    bytes.pop_back();
    if (!bytes.empty() && bytes.back() == '\r') bytes.pop_back();
  }
  return KeyStatus::Loaded;
}

KeyStatus ReadSource(const KeySource& source, SecretBytes& bytes, std::string& error) {
  bytes.clear();
  if (source.env.empty()) {
    const KeyStatus status = ReadFile(source, bytes, error);
    if (status != KeyStatus::Loaded) return status;
  } else if (!ReadVariable(source, bytes, error)) {
    return KeyStatus::Usage;
  }
  if (bytes.empty()) {
    error = source.Option() + ": key is empty; the built-in key is used only when " +
            source.builtInHint;
    return KeyStatus::Usage;
  }
  return KeyStatus::Loaded;
}

bool ParseWord(std::string_view text, std::uint32_t& word) {
  // "0x" alone keeps its prefix and is then refused at the x.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    text.remove_prefix(2);
  // Eight digits fill the 32 bits, so the shifts below never push one out.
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

KeyStatus LoadKey(const KeySource& source, Key& key, std::string& error) {
  key.bytes.clear();
  if (source.builtIn) {
    // The empty key: each method then keeps its built-in key whole.
    key.bytes.push_back('\0');
    key.length = 0;
    // With present set and length 0, data() points at the NUL instead of giving null.
    key.present = true;
    return KeyStatus::Loaded;
  }
  const KeyStatus status = ReadSource(source, key.bytes, error);
  if (status != KeyStatus::Loaded) return status;
  // Leaves room for the NUL within signed 32 bits. Files stop at 1 MiB, so only a variable could
  // be this long.
  if (key.bytes.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max() - 1)) {
    error = source.Option() + ": key too long";
    return KeyStatus::Failed;
  }
  key.length = static_cast<std::int32_t>(key.bytes.size());
  key.bytes.push_back('\0');
  key.present = true;
  return KeyStatus::Loaded;
}

KeyStatus LoadKeyPair(const KeySource& source, const KeySource& target, Key& key, Key& targetKey,
                      std::string& error) {
  if (source.Given()) {
    const KeyStatus status = LoadKey(source, key, error);
    if (status != KeyStatus::Loaded) return status;
  }
  if (!target.Given()) return KeyStatus::Loaded;
  // Equal non-empty names mean that the source was given, so key is loaded by now. A second read
  // would fail on the unset variable; a file needs no such case.
  if (!target.env.empty() && target.env == source.env) {
    targetKey = key;
    return KeyStatus::Loaded;
  }
  return LoadKey(target, targetKey, error);
}

bool ParseHsKey(std::string_view text, std::uint32_t (&words)[2], std::string& why) {
  // ParseWord can change its word and still fail, so the pair is built here first, and HsKey's
  // destructor wipes it on both returns. "0x1f:2a" gives 31 and 42; a second colon is refused as a
  // non-hex digit.
  HsKey parsed;
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || !ParseWord(text.substr(0, colon), parsed.words[0]) ||
      !ParseWord(text.substr(colon + 1), parsed.words[1])) {
    why = "an Hs key pair is two hex words first:second, each of 1 to 8 digits";
    return false;
  }
  words[0] = parsed.words[0];
  words[1] = parsed.words[1];
  return true;
}

KeyStatus LoadHsKey(const KeySource& source, std::uint32_t (&words)[2], std::string& error) {
  SecretBytes bytes;
  const KeyStatus status = ReadSource(source, bytes, error);
  if (status != KeyStatus::Loaded) return status;
  std::string why;
  if (!ParseHsKey(std::string_view(bytes.data(), bytes.size()), words, why)) {
    // The text is a secret: say where it came from, not what it was.
    error = source.Option() + ": " + why;
    return KeyStatus::Failed;
  }
  return KeyStatus::Loaded;
}

}  // namespace qxencode
