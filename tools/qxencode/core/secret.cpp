#include "core/secret.h"

#include <string.h>

namespace qxencode {

void Wipe(void* p, std::size_t n) noexcept {
  // Unlike memset, not dropped for memory that is about to be freed.
  if (n > 0) explicit_bzero(p, n);
}

}  // namespace qxencode
