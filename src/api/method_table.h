// What the dispatcher needs to know of each method: which pointers it needs,
// the capacity tests a caller can work out from the input length, the exact
// byte counts it writes (found before writing), and the routines themselves.
//
// Each method's file defines its entry as a constant and instantiates
// RunMethod (run_method.h) over it, so that the checks, counts and routine
// calls of one call are compiled together and inlined.
#pragma once

#include <cstdint>

namespace qx {

enum class Operation { Encode, Decode, Encrypt, Decrypt, EncryptText, DecryptText };

// One call's arguments as bytes.
struct Call {
  const std::uint8_t* input;
  std::int32_t inputLength;
  std::uint8_t* output;
  std::int32_t capacity;
  const std::uint8_t* key;
  std::int32_t keyLength;
};

// One call of a single-method operation. input is written only by
// DecryptText with the Base64-wrapped methods, which decode in place.
struct Request {
  Operation operation;
  std::uint8_t* input;
  std::int32_t inputLength;
  std::uint8_t* output;
  std::int32_t capacity;
  const std::uint8_t* key;
  std::int32_t keyLength;
};

struct MethodEntry {
  bool needsKey;
  bool reversible;   // offered by QXEncrypt/QXDecrypt and the text pair
  bool textWrapped;  // the text pair wraps the raw output in Base64
  bool emptyText;    // QXDecryptText answers an empty input with the empty text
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

// The dispatch of each method, defined in its file.
std::int32_t DispatchDes(const Request& request);
std::int32_t DispatchDigest(const Request& request);
std::int32_t DispatchAes(const Request& request);
std::int32_t DispatchBase64(const Request& request);
std::int32_t DispatchLetterBlock(const Request& request);
std::int32_t DispatchKeyedCbc(const Request& request);

// Capacity formulas shared by several methods, computed in 64 bits so that
// no input length can overflow them.
constexpr std::int64_t SameLength(std::int64_t n) { return n; }
constexpr std::int64_t Base64EncodeTest(std::int64_t n) { return n + n / 3; }
constexpr std::int64_t Base64DecodeTest(std::int64_t n) { return 3 * n / 4 + n % 4; }
constexpr std::int64_t Base64TextBytes(std::int64_t n) { return 4 * ((n + 2) / 3) + 1; }

}  // namespace qx
