// Method 5: every chunk of 10 characters of a NUL-terminated text becomes a
// group of 20 letters "A".."P" under a key of up to 10 characters, and back.
#pragma once

#include <cstddef>

namespace qx {

// Writes 20 letters per started chunk of 10 characters and a NUL (a single
// NUL for the empty text).
void LetterEncode(const char* input, const char* key, char* output);

// Writes the kept letters and digits of every group into its 10-byte slot.
void LetterDecode(const char* input, const char* key, char* output);

// Bytes LetterEncode writes for this input, NUL included.
std::size_t LetterEncodedSize(const char* input);

// One past the highest output position LetterDecode writes for this input
// and key (a dry run; nothing is written).
std::size_t LetterDecodedSize(const char* input, const char* key);

// Block steps. chunk holds m characters, 1 <= m <= 10; destination receives
// 20 letters and a NUL.
void LetterEncodeGroup(const char* chunk, std::size_t m, const char* key, char* destination);

// group holds up to 20 characters (fewer for a short last group, which ends
// at the input's NUL); writes the kept characters each followed by a NUL and
// returns how many were kept. destination may be null for a dry run.
std::size_t LetterDecodeGroup(const char* group, const char* key, char* destination);

}  // namespace qx
