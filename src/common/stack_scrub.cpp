#include "common/stack_scrub.h"

#include "common/wipe.h"

namespace qx {

QX_NOINLINE void ScrubStack() noexcept {
  unsigned char area[StackScrubBytes];
  Wipe(area, sizeof area);
#if defined(__GNUC__)
  // The area is dead after the wipe; this keeps the stores.
  __asm__ __volatile__("" : : "r"(area) : "memory");
#endif
}

}  // namespace qx
