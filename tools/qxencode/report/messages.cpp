#include "report/messages.h"

#include <unistd.h>

#include <mutex>

#include "core/text_check.h"
#include "report/output.h"

namespace qxencode {

namespace {

std::mutex& ErrLock() {
  static std::mutex lock;
  return lock;
}
bool drawn = false;  // a progress line stands on the terminal; under ErrLock

void WriteErr(const std::string& text) {
  if (!WriteAll(STDERR_FILENO, text.data(), text.size())) NoteWriteFailed();
}

constexpr char kEraseLine[] = "\r\033[K";

}  // namespace

std::string Printable(std::string_view text, std::size_t limit) {
  static const char kHex[] = "0123456789abcdef";
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (out.size() >= limit) {
      out += "...";
      break;
    }
    const std::size_t length = PrintableLength(s + i, text.size() - i);
    if (length == 0) {
      out += "\\x";
      out += kHex[s[i] >> 4];
      out += kHex[s[i] & 15];
      ++i;
      continue;
    }
    out.append(text.data() + i, length);
    i += length;
  }
  return out;
}

void Say(std::string_view message) {
  const std::string line = "qxencode: " + Printable(message) + "\n";
  std::lock_guard<std::mutex> lock(ErrLock());
  WriteErr(drawn ? kEraseLine + line : line);
  drawn = false;
}

void DrawProgressLine(const std::string& line, bool last) {
  std::lock_guard<std::mutex> lock(ErrLock());
  if (last && !drawn) return;
  WriteErr(kEraseLine + line + (last ? "\n" : ""));
  drawn = !last;
}

}  // namespace qxencode
