// Counts the heap blocks that the calling thread obtains while a
// HeapCounter is alive. The malloc family and the global operator new are
// replaced for the whole executable (heap_counter.cpp), so this header
// belongs to a binary of its own.
#pragma once

#include <cstddef>
#include <vector>

namespace qxalloc {

enum class Source { Malloc, Calloc, Realloc, New };

struct Block {
  Source source;
  std::size_t bytes;
  bool released;  // freed before the counter stopped
};

class HeapCounter {
 public:
  HeapCounter();   // starts counting on this thread
  ~HeapCounter();  // stops, if Stop() was not called
  HeapCounter(const HeapCounter&) = delete;
  HeapCounter& operator=(const HeapCounter&) = delete;

  // Stops counting and returns the blocks obtained, in order.
  std::vector<Block> Stop();
  // Blocks past the record's room (the record itself must not allocate).
  std::size_t Overflow() const;
};

}  // namespace qxalloc
