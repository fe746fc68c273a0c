// Messages on standard error, each "qxencode: ..." on a line of its own.
// Text that came from outside (a name or a key read from a database, a
// server's message, an id column) may hold terminal control sequences:
// every message passes through one filter, so that none reaches the
// terminal. A message never holds a value, a key or a path.
#pragma once

#include <string>
#include <string_view>

namespace qxencode {

// Control characters (C0, DEL, C1) and bytes that are not UTF-8 as "\xNN";
// a text longer than limit is cut, with "..." after it.
std::string Printable(std::string_view text, std::size_t limit = 4096);

// Writes "qxencode: MESSAGE\n", filtered, off the progress line when one
// is drawn.
void Say(std::string_view message);

// Draws the progress line in place; last replaces a line drawn with the
// run's figures and ends it (nothing when none is drawn). Messages and the
// line take turns on standard error, so they never mix.
void DrawProgressLine(const std::string& line, bool last);

}  // namespace qxencode
