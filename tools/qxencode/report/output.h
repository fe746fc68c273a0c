// Every byte the tool writes goes out through write(2), straight from
// buffers that are wiped when released, so that no stdio buffer keeps a
// value; a write that fails is remembered, and the run then ends with exit
// status 1 (its help and version included), whatever else went right.
#pragma once

#include <cstddef>
#include <string_view>

namespace qxencode {

// All n bytes, or false (errno says why); EINTR is retried.
bool WriteAll(int fd, const char* p, std::size_t n);

// The same for standard output, text the tool composes (help, tables,
// reports): a failure is remembered.
bool WriteOut(std::string_view text);

// Whether any write to standard output or standard error failed.
bool AnyWriteFailed();
void NoteWriteFailed();

}  // namespace qxencode
