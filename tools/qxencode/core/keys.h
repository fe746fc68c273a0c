// Keys come from an environment variable or a file, never from the command
// line, where every user of the machine can read them in the process list.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/secret.h"

namespace qxencode {

struct KeySource {
  std::string env;   // name of an environment variable, or empty
  std::string file;  // path of a file, or empty
  bool Given() const { return !env.empty() || !file.empty(); }
};

struct Key {
  SecretBytes bytes;  // the key and a NUL: methods 5 and 6 may read it as text
  std::int32_t length = 0;
  bool present = false;
  const char* data() const { return present ? bytes.data() : nullptr; }
};

// Reads the key; a file's trailing newline ("\n" or "\r\n") is not part of it.
bool LoadKey(const KeySource& source, Key& key, std::string& error);

// An Hs key pair: two hex words "first:second", each 1 to 8 digits with an
// optional 0x.
bool ParseHsKey(std::string_view text, std::uint32_t (&words)[2], std::string& why);
bool LoadHsKey(const KeySource& source, std::uint32_t (&words)[2], std::string& error);

}  // namespace qxencode
