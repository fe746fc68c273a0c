#include "secret.h"

namespace qxencode {

void Wipe(void* p, std::size_t n) noexcept {
  // Stores through a volatile pointer are observable, so they stay.
  volatile unsigned char* q = static_cast<volatile unsigned char*>(p);
  for (std::size_t i = 0; i < n; ++i) q[i] = 0;
}

}  // namespace qxencode
