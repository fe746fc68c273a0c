/*
 * Sorts plaintexts into text and noise and sums the counts over a sliding run of batches.
 * LooksLikeText stops at the first byte that breaks the rules, and MostlyNotText judges a sum.
 */
#include "core/text_check.h"

namespace qxencode {

bool LooksLikeText(const char* p, std::size_t n) {
  const auto* s = reinterpret_cast<const unsigned char*>(p);
  std::size_t i = 0;
  while (i < n) {
    const unsigned char c = s[i];
    if (c < 0x80) {
      if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
      ++i;
      continue;
    }
    // UTF-8 (RFC 3629): the lead byte gives the length and the range of the
    // second byte, which excludes overlong forms, surrogates and > U+10FFFF.
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xbf;
    if (c >= 0xc2 && c <= 0xdf) {
      length = 2;
    } else if (c >= 0xe0 && c <= 0xef) {
      length = 3;
      if (c == 0xe0) low = 0xa0;
      if (c == 0xed) high = 0x9f;
    } else if (c >= 0xf0 && c <= 0xf4) {
      length = 4;
      if (c == 0xf0) low = 0x90;
      if (c == 0xf4) high = 0x8f;
    } else {
      return false;
    }
    // The remaining length is compared first, so that s[i + 1] and the bytes after it are read
    // only inside the value: a lone c3 at the end fails here, while c3 a9 passes.
    if (n - i < length || s[i + 1] < low || s[i + 1] > high) return false;
    for (std::size_t k = 2; k < length; ++k) {
      if (s[i + k] < 0x80 || s[i + k] > 0xbf) return false;
    }
    // C1 control characters, U+0080 to U+009F.
    if (c == 0xc2 && s[i + 1] < 0xa0) return false;
    i += length;
  }
  return true;
}

// A tie is no majority: 4 of 8 gives false, 5 of 8 true, and 0 of 0 false.
bool MostlyNotText(const TextCount& count) { return count.notText * 2 > count.total; }

void TextWindow::Add(const TextCount& batch) {
  batches_.push_back(batch);
  sum_.total += batch.total;
  sum_.notText += batch.notText;
  // With batches of 512 the third brings the sum to 1536, and the first is dropped because 1024
  // remain. The loop cannot empty the deque: with one batch left the difference is 0.
  while (sum_.total - batches_.front().total >= kTextEvidence) {
    sum_.total -= batches_.front().total;
    sum_.notText -= batches_.front().notText;
    batches_.pop_front();
  }
}

std::string WrongSourceMessage(const TextCount& count) {
  return "the source key or method looks wrong: " + std::to_string(count.notText) + " of " +
         std::to_string(count.total) + " values are not text";
}

}  // namespace qxencode
