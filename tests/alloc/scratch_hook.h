// Watches the library's scratch copies through the linker: the unit suite is
// linked with --wrap=calloc and --wrap=free, so every calloc and free of the
// code linked into it comes here first. That works with the sanitizers and on
// Windows, where replacing the C library's allocator does not. While a
// ScratchWatch is alive, the n-th calloc can be made to fail, and every block
// obtained is checked to be all zero when it is freed.
//
// The state is process-wide (no thread-local storage, which may allocate on
// some targets): watch one call at a time, on one thread.
#pragma once

#include <cstddef>

namespace qxalloc {

class ScratchWatch {
 public:
  // failAt: the calloc (counting from 1) that returns null; 0 for none.
  explicit ScratchWatch(std::size_t failAt = 0);
  ~ScratchWatch();
  ScratchWatch(const ScratchWatch&) = delete;
  ScratchWatch& operator=(const ScratchWatch&) = delete;

  std::size_t Allocations() const;  // calloc calls seen, the failed one included
  std::size_t DirtyFrees() const;   // blocks freed with a byte not zero
  std::size_t Unfreed() const;      // blocks obtained and not yet freed
};

}  // namespace qxalloc
