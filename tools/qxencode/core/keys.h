// Keys come from an environment variable or a file, never from the command
// line, where every user of the machine can read them in the process list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/secret.h"

namespace qxencode {

struct KeySource {
  std::string env;       // name of an environment variable, or empty
  std::string file;      // path of a file, or empty
  bool builtIn = false;  // --default-key: the library's built-in key, asked for by name
  // The options as messages name them, never their values, and how to ask
  // for the built-in key instead of an empty one.
  std::string envOption = "--key-env", fileOption = "--key-file";
  std::string builtInHint = "asked for by name with --default-key";
  bool Given() const { return !env.empty() || !file.empty() || builtIn; }
  const std::string& Option() const { return env.empty() ? fileOption : envOption; }
};

struct Key {
  SecretBytes bytes;  // the key and a NUL: methods 5 and 6 may read it as text
  std::int32_t length = 0;
  bool present = false;
  const char* data() const { return present ? bytes.data() : nullptr; }
};

// Usage: the command line names no key (an unset variable, or an empty
// key, which the library would take for its built-in one); Failed: a file
// could not be read.
enum class KeyStatus { Loaded, Usage, Failed };

// Reads the key; a file's trailing newline ("\n" or "\r\n") is not part of
// it, and it is read with read(2) into memory that is wiped, so that no
// stdio buffer keeps it. A variable is wiped in place and unset once read,
// so that the key is no longer in the process's environment.
KeyStatus LoadKey(const KeySource& source, Key& key, std::string& error);

// The key and the target key of a conversion, each when given. A variable is
// unset once read, so one named for both is read once and serves both.
KeyStatus LoadKeyPair(const KeySource& source, const KeySource& target, Key& key, Key& targetKey,
                      std::string& error);

// An Hs key pair: two hex words "first:second", each 1 to 8 digits with an
// optional 0x. words is written only on success.
bool ParseHsKey(std::string_view text, std::uint32_t (&words)[2], std::string& why);
KeyStatus LoadHsKey(const KeySource& source, std::uint32_t (&words)[2], std::string& error);

// The words of an Hs key pair, wiped when they go.
struct HsKey {
  std::uint32_t words[2] = {0, 0};
  HsKey() = default;
  HsKey(const HsKey&) = delete;
  HsKey& operator=(const HsKey&) = delete;
  ~HsKey() { Wipe(words, sizeof words); }
};

}  // namespace qxencode
