#include "core/capacity.h"

#include <algorithm>

#include "QXEncodeCli.h"

namespace qxencode {

namespace {

std::int64_t CeilDiv(std::int64_t a, std::int64_t b) { return (a + b - 1) / b; }

// Base64 text of n bytes and its NUL.
std::int64_t Base64Text(std::int64_t n) { return 4 * CeilDiv(n, 3) + 1; }

// Decoding n Base64 characters: the capacity test counts floor(3n/4) + n mod 4,
// and at most floor(3n/4) bytes and a NUL are written.
std::int64_t Base64Decoding(std::int64_t n) { return 3 * n / 4 + std::max<std::int64_t>(n % 4, 1); }

constexpr std::int64_t kHsForm = 25;  // 24 digits and a NUL

}  // namespace

std::int64_t EncodeNeed(std::int32_t method, std::int64_t n, std::int64_t textLength) {
  switch (method) {
    case MethodDes:
    case MethodAes:
      return n;
    case MethodDigest:
      return 16;
    case MethodBase64:
      return Base64Text(n);
    case MethodLetterBlock:
      // 20 letters per started 10 characters and a NUL; the test asks for 20.
      return std::max<std::int64_t>(20, 20 * CeilDiv(textLength, 10) + 1);
    case MethodKeyedCbc:
      // The plaintext is extended to 16 bytes before it is enciphered.
      return Base64Text(std::max<std::int64_t>(n, 16));
    default:
      return 0;
  }
}

std::int64_t DecodeNeed(std::int32_t method, std::int64_t n, std::int64_t textLength) {
  switch (method) {
    case MethodDes:
    case MethodAes:
      return n;
    case MethodBase64:
    case MethodKeyedCbc:
      return Base64Decoding(n);
    case MethodLetterBlock:
      // 10 characters per group of 20 letters and a NUL; the test asks for 10.
      return std::max<std::int64_t>(10, 10 * CeilDiv(textLength, 20) + 1);
    default:
      return 0;
  }
}

std::int64_t EncryptTextNeed(std::int32_t method, std::int64_t n, std::int64_t textLength) {
  if (method == MethodDes || method == MethodAes) return Base64Text(n);
  return EncodeNeed(method, n, textLength);
}

std::int64_t DecryptTextNeed(std::int32_t method, std::int64_t n, std::int64_t textLength) {
  // The empty text is answered with a NUL.
  if (n == 0) return std::max<std::int64_t>(1, DecodeNeed(method, 0, 0));
  if (method == MethodDes || method == MethodAes) {
    // The Base64 text is decoded in place; only the plaintext comes out.
    return 3 * n / 4 + n % 4;
  }
  return DecodeNeed(method, n, textLength);
}

std::int64_t DecodedMax(std::int32_t method, std::int64_t n, std::int64_t textLength) {
  switch (method) {
    case MethodDes:
    case MethodAes:
      return n;
    case MethodBase64:
    case MethodKeyedCbc:
      return 3 * n / 4;
    case MethodLetterBlock:
      return 10 * CeilDiv(textLength, 20);
    default:
      return 0;
  }
}

std::int64_t ReEncodeNeed(std::int32_t from, std::int32_t to, std::int64_t n,
                          std::int64_t textLength) {
  const std::int64_t d = DecodedMax(from, n, textLength);
  return std::max(DecodeNeed(from, n, textLength), EncodeNeed(to, d, d));
}

std::int64_t HsNeed(std::int32_t method, std::int64_t n, std::int64_t textLength) {
  return std::max(kHsForm, DecodeNeed(method, n, textLength));
}

}  // namespace qxencode
