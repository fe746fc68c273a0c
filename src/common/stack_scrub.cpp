#include "common/stack_scrub.h"

#include "common/wipe.h"

namespace qx {

QX_NOINLINE void ScrubStack(std::size_t bytes) noexcept {
  // The area's top end lies next to the caller's frame: the part wiped is
  // the one the call's frames used.
  unsigned char area[StackScrubArea];
  const std::size_t n = bytes < sizeof area ? bytes : sizeof area;
  Wipe(area + sizeof area - n, n);
#if defined(__GNUC__)
  // The area is dead after the wipe; this keeps the stores.
  __asm__ __volatile__("" : : "r"(area) : "memory");
#endif
}

}  // namespace qx
