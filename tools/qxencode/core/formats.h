// Text forms of raw values (the ciphertexts of methods 1 and 3, the digests
// of method 2): lower-case hex, Base64 or the bytes as they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/secret.h"

namespace qxencode {

enum class Format { Hex, Base64, Raw };

std::optional<Format> ParseFormat(std::string_view text);
const char* FormatName(Format format);  // "hex", "base64", "raw"

// The characters of the form of n raw bytes, and the most raw bytes that a
// form of n characters stands for.
std::int64_t FormLength(Format format, std::int64_t n);
std::int64_t RawLength(Format format, std::int64_t n);

// Appends the form of n raw bytes to out; false if the library refused them.
bool AppendRawForm(Format format, const char* bytes, std::size_t n, SecretBytes& out);

// Replaces bytes with the raw value that text stands for. Refuses, with the
// reason in why, text that is not in the form: hex of odd length or with a
// non-hex character, Base64 that is not canonical RFC 4648 text.
bool ReadRawForm(Format format, const char* text, std::size_t n, SecretBytes& bytes,
                 std::string& why);

}  // namespace qxencode
