// Output capacities that each call needs, from the size helpers of
// QXEncodeCli.h. Counts are 64-bit so that no input length overflows them;
// the caller refuses a need beyond the library's signed 32-bit capacity.
#pragma once

#include <cstdint>

namespace qxencode {

// n is the input length, textLength the length of the input up to its first
// NUL (methods 5 and 6 read their input as text).
std::int64_t EncodeNeed(std::int32_t method, std::int64_t n, std::int64_t textLength);
std::int64_t DecodeNeed(std::int32_t method, std::int64_t n, std::int64_t textLength);
std::int64_t EncryptTextNeed(std::int32_t method, std::int64_t n, std::int64_t textLength);
std::int64_t DecryptTextNeed(std::int32_t method, std::int64_t n, std::int64_t textLength);

// The most bytes that decoding an input of n bytes can give.
std::int64_t DecodedMax(std::int32_t method, std::int64_t n, std::int64_t textLength);

// One buffer serves the decoding and the encoding of QXReEncode.
std::int64_t ReEncodeNeed(std::int32_t from, std::int32_t to, std::int64_t n,
                          std::int64_t textLength);

// QX2HsReEncode decodes into its output before writing the 25-byte Hs form.
std::int64_t HsNeed(std::int32_t method, std::int64_t n, std::int64_t textLength);

}  // namespace qxencode
