// Methods 1, 3, 5 and 6 decode any value under any key, so a wrong key turns
// every password into noise that still round-trips. Passwords are text: a
// run of plaintexts that is mostly not text was decoded with the wrong key
// or method.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

namespace qxencode {

// The length of the character at s (n bytes left) when it is valid UTF-8
// and not a control character (C0, DEL, C1); 0 when it is not. Tab counts
// as a control character here.
std::size_t PrintableLength(const unsigned char* s, std::size_t n);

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

// True when more than half of the values counted are not text.
bool MostlyNotText(const TextCount& count);

// The fewest plaintexts "mostly" is judged on, where the input holds that
// many. Under a wrong key nearly every value is noise (8 random bytes pass as
// text about once in 640 times), so a majority of them is a plain sign;
// under the right key, binary passwords would have to be most of a thousand
// values in a row. A batch's size is no measure: the last one may hold a
// single value, and an Argon2id batch holds 8.
constexpr std::uint64_t kTextEvidence = 1024;

// The counts of the latest batches, in input order, that hold at least
// kTextEvidence values between them (all of them while there are fewer), so
// that a wrong key met halfway through the input is still seen.
class TextWindow {
 public:
  void Add(const TextCount& batch);
  const TextCount& Count() const { return sum_; }
  // Enough to judge on: kTextEvidence values, or more than half as many not
  // text, which no values after them can outweigh in the first kTextEvidence.
  bool Enough() const { return sum_.total >= kTextEvidence || sum_.notText * 2 > kTextEvidence; }

 private:
  std::deque<TextCount> batches_;
  TextCount sum_;
};

// "the source key or method looks wrong: N of M values are not text"
std::string WrongSourceMessage(const TextCount& count);

}  // namespace qxencode
