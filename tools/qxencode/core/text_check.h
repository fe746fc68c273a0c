// Methods 1, 3, 5 and 6 decode any value under any key, so a wrong key turns
// every password into noise that still round-trips. Passwords are text: a
// batch whose plaintexts are mostly not text was decoded with the wrong key
// or method.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qxencode {

// Valid UTF-8 without control characters (tab allowed). The empty text is text.
bool LooksLikeText(const char* p, std::size_t n);

// Counts the plaintexts of one batch.
struct TextCount {
  std::uint64_t notText = 0;
  std::uint64_t total = 0;
  void Add(const char* p, std::size_t n) {
    ++total;
    if (!LooksLikeText(p, n)) ++notText;
  }
};

// True when more than half of the batch is not text.
bool MostlyNotText(const TextCount& count);

// "the source key or method looks wrong: N of M values are not text"
std::string WrongSourceMessage(const TextCount& count);

}  // namespace qxencode
