// Method codes by name or number, and what each method's values look like.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace qxencode {

// "des", "digest", "aes", "base64", "letters", "cbc" (any case) or "1" to "6".
std::optional<std::int32_t> ParseMethod(std::string_view text);

// The name of a method code 1 to 6; "unknown" for anything else.
const char* MethodName(std::int32_t method);

// Methods 1, 2 and 3 produce raw bytes (ciphertexts, digests), which travel
// in a chosen text form; the others produce text.
bool IsRawForm(std::int32_t method);

// Methods 2 and 4 ignore the key.
bool NeedsKey(std::int32_t method);

// The list for help texts: "des (1), digest (2), ...".
const char* MethodList();

}  // namespace qxencode
