// Method 5: every chunk of 10 characters of a NUL-terminated text becomes a
// group of 20 letters "A".."P" under a key of up to 10 characters, and back.
// Characters are bytes 0..255 throughout; the key is read up to its NUL or
// its 10th character, whichever comes first.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qx {

// Writes 20 letters per started chunk of 10 characters and a NUL (a single
// NUL for the empty text).
void LetterEncode(const char* input, const char* key, char* output);

// Writes a NUL at output[0], then the kept letters and digits of group k,
// each followed by a NUL, from output[10k] on. Only letters and digits are
// kept, so the text at output ends after the first group that keeps fewer
// than 10; later groups are still written into their own slots.
void LetterDecode(const char* input, const char* key, char* output);

// Bytes LetterEncode writes for this input, NUL included.
std::uint64_t LetterEncodedSize(const char* input);

// One past the highest output position LetterDecode writes for this input
// and key, found by a dry run that writes nothing.
std::uint64_t LetterDecodedSize(const char* input, const char* key);

// Block steps. chunk holds m characters, 1 <= m <= 10 (a zero byte among them
// is taken as it is); destination receives 20 letters and a NUL.
void LetterEncodeGroup(const char* chunk, std::size_t m, const char* key, char* destination);

// group holds 20 characters, or fewer when the input's NUL comes first: no
// byte after that NUL is read, and every missing letter counts as the value
// 15. Writes the kept characters each followed by a NUL and returns how many
// were kept (0 to 10); with a null destination nothing is written.
std::size_t LetterDecodeGroup(const char* group, const char* key, char* destination);

}  // namespace qx
