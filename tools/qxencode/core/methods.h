// The six methods as the tool sees them: one row of facts each, read by the
// command line, the conversion core and its proof.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qxencode {

// How a method reads its key, which sets how many key bytes it uses.
enum class KeyUse : std::uint8_t {
  None,      // no key
  Bytes,     // the first keyBytes bytes
  AesBytes,  // the first keyBytes bytes; a zero byte among them picks a shorter AES key
  Text,      // the text up to its first NUL, at most keyBytes characters
  TextBelow  // every byte from keyBytes bytes on; a shorter key as text up to its first NUL
};

struct MethodFacts {
  std::int32_t code;
  const char* name;     // what operators type
  bool rawForm;         // raw bytes (ciphertexts, digests), which travel in --format
  bool oneWay;          // cannot be decoded
  bool reversiblePair;  // offered by QXEncrypt, QXDecrypt and the text pair
  // Every byte string is the value of one plaintext of its length, so that
  // decoding and encoding again gives any value back: nothing to check.
  bool everyValueCanonical;
  KeyUse keyUse;
  std::int32_t keyBytes;
  bool readsText;     // a plaintext ends at its first NUL byte
  const char* keeps;  // what decoding keeps of a plaintext, when not every byte
  const char* value;  // the stored value, for `qxencode methods`
};

// The row of a method code; null for a code that is not a method.
const MethodFacts* FindMethod(std::int32_t code);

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
std::string MethodList();

// The table printed by `qxencode methods`.
std::string MethodListing();

// How many of the keyLength bytes at key the method reads (key holds a NUL
// after them).
std::int32_t KeyBytesUsed(std::int32_t method, const char* key, std::int32_t keyLength);

}  // namespace qxencode
