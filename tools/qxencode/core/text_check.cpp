#include "core/text_check.h"

namespace qxencode {

std::size_t PrintableLength(const unsigned char* s, std::size_t n) {
  const unsigned char c = s[0];
  if (c < 0x80) return c < 0x20 || c == 0x7f ? 0 : 1;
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
    return 0;
  }
  if (n < length || s[1] < low || s[1] > high) return 0;
  for (std::size_t k = 2; k < length; ++k) {
    if (s[k] < 0x80 || s[k] > 0xbf) return 0;
  }
  // C1 control characters, U+0080 to U+009F.
  if (c == 0xc2 && s[1] < 0xa0) return 0;
  return length;
}

bool LooksLikeText(const char* p, std::size_t n) {
  const auto* s = reinterpret_cast<const unsigned char*>(p);
  for (std::size_t i = 0; i < n;) {
    // Most passwords are printable ASCII: no call for those.
    if ((s[i] >= 0x20 && s[i] < 0x7f) || s[i] == '\t') {
      ++i;
      continue;
    }
    const std::size_t length = PrintableLength(s + i, n - i);
    if (length == 0) return false;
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
