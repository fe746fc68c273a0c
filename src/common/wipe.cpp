#include "common/wipe.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace qx {

void Wipe(void* p, std::size_t n) noexcept {
  if (p == nullptr || n == 0) return;
#if defined(_WIN32)
  SecureZeroMemory(p, n);
#else
  // Volatile stores cannot be elided, unlike a memset of dead memory.
  volatile unsigned char* v = static_cast<volatile unsigned char*>(p);
  while (n-- > 0) *v++ = 0;
#endif
}

}  // namespace qx
