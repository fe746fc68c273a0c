#include "common/wipe.h"

#include <cstring>

#if defined(_WIN32)
#  include <windows.h>
#endif

namespace qx {

void Wipe(void* p, std::size_t n) noexcept {
  if (p == nullptr || n == 0) return;
#if defined(_WIN32)
  SecureZeroMemory(p, n);
#elif defined(__GNUC__)
  // The empty asm claims to read the memory, so the stores cannot be elided
  // as dead; memset keeps the wipe at memory speed.
  std::memset(p, 0, n);
  __asm__ __volatile__("" : : "r"(p) : "memory");
#else
  volatile unsigned char* v = static_cast<volatile unsigned char*>(p);
  while (n-- > 0) *v++ = 0;
#endif
}

}  // namespace qx
