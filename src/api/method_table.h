// What the dispatcher needs to know of each method: which pointers it needs,
// the capacity tests a caller can work out from the input length, the exact
// byte counts it writes (found before writing), and the routines themselves.
#pragma once

#include <cstdint>

namespace qx {

// One call's arguments as bytes.
struct Call {
  const std::uint8_t* input;
  std::int32_t inputLength;
  std::uint8_t* output;
  std::int32_t capacity;
  const std::uint8_t* key;
  std::int32_t keyLength;
};

struct MethodEntry {
  bool available;  // false until the method's routines are built in
  bool needsKey;
  bool reversible;   // offered by QXEncrypt/QXDecrypt and the text pair
  bool textWrapped;  // the text pair wraps the raw output in Base64
  // Least capacity for an input length (the caller-visible tests).
  std::int64_t (*encodeTest)(std::int64_t n);
  std::int64_t (*decodeTest)(std::int64_t n);
  // Bytes the routine will write, NUL included, found without writing.
  std::int64_t (*encodeWrites)(const Call& call);
  std::int64_t (*decodeWrites)(const Call& call);
  // Run the routine; the result is what the operation returns.
  std::int32_t (*encode)(const Call& call);
  std::int32_t (*decode)(const Call& call);  // null for the one-way method
};

extern const MethodEntry DesMethod;
extern const MethodEntry DigestMethod;
extern const MethodEntry AesMethod;
extern const MethodEntry Base64Method;
extern const MethodEntry LetterBlockMethod;
extern const MethodEntry KeyedCbcMethod;

// The entry of a method code, or null for an unknown or unavailable method.
const MethodEntry* FindMethod(std::int32_t method);

// Capacity formulas shared by several methods, computed in 64 bits so that
// no input length can overflow them.
inline std::int64_t SameLength(std::int64_t n) { return n; }
inline std::int64_t Base64EncodeTest(std::int64_t n) { return n + n / 3; }
inline std::int64_t Base64DecodeTest(std::int64_t n) { return 3 * n / 4 + n % 4; }
inline std::int64_t Base64TextBytes(std::int64_t n) { return 4 * ((n + 2) / 3) + 1; }

}  // namespace qx
