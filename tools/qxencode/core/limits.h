// The most that one value, one line and one row of the input may hold.
// Passwords and their stored forms are bytes to hundreds of bytes; these
// bounds are far above them and keep a hostile input (a line without end,
// a row of millions of empty fields) from taking the machine's memory. Past
// one, the run stops with a message and exit status 1, and the batch that
// holds it is not written.
#pragma once

#include <cstddef>

namespace qxencode {

constexpr std::size_t kMaxValueBytes = std::size_t{16} << 20;  // a field, or a line's text
constexpr std::size_t kMaxLineBytes = kMaxValueBytes;          // line mode: the text, its end aside
constexpr std::size_t kMaxRowBytes = std::size_t{64} << 20;    // CSV: as read, quotes included
constexpr std::size_t kMaxRowFields = 65536;

// "16 MiB" and the like, for the messages and the help.
constexpr std::size_t kMiB = std::size_t{1} << 20;

}  // namespace qxencode
