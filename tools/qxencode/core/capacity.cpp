/*
 * Chooses which input length counts for a method, then asks the matching size helper of
 * QXEncodeCli.h.
 */
#include "core/capacity.h"

#include "QXEncodeCli.h"

namespace qxencode {

namespace {

// The header's helpers take method 5's input by the length of its text.
std::int64_t Measured(std::int32_t method, std::int64_t n, std::int64_t textLength) {
  // For the value "ab", NUL, "cd", n is 5 and textLength is 2: method 5 is measured as 2, the
  // others as 5.
  return method == MethodLetterBlock ? textLength : n;
}

}  // namespace

std::int64_t EncodeNeed(std::int32_t method, std::int64_t n, std::int64_t textLength) {
  return QXEncodeCapacity(method, Measured(method, n, textLength));
}

std::int64_t DecodeNeed(std::int32_t method, std::int64_t n, std::int64_t textLength) {
  return QXDecodeCapacity(method, Measured(method, n, textLength));
}

std::int64_t EncryptTextNeed(std::int32_t method, std::int64_t n, std::int64_t textLength) {
  return QXEncryptTextCapacity(method, Measured(method, n, textLength));
}

std::int64_t DecryptTextNeed(std::int32_t method, std::int64_t n, std::int64_t textLength) {
  return QXDecryptTextCapacity(method, Measured(method, n, textLength));
}

std::int64_t DecodedMax(std::int32_t method, std::int64_t n, std::int64_t textLength) {
  return QXDecodedMax(method, Measured(method, n, textLength));
}

// The input is still in the source method's form, so from alone decides how it is measured; to
// matters just to the helper.
std::int64_t ReEncodeNeed(std::int32_t from, std::int32_t to, std::int64_t n,
                          std::int64_t textLength) {
  return QXReEncodeCapacity(from, to, Measured(from, n, textLength));
}

std::int64_t HsNeed(std::int32_t method, std::int64_t n, std::int64_t textLength) {
  return QXHsCapacity(method, Measured(method, n, textLength));
}

}  // namespace qxencode
