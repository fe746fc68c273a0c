#include "common/scratch.h"

#include <cstdlib>

#include "common/wipe.h"

namespace qx {

ScratchBuffer::ScratchBuffer(std::size_t size) noexcept
    : data_(static_cast<std::uint8_t*>(std::calloc(size == 0 ? 1 : size, 1))),
      size_(data_ != nullptr ? size : 0) {}

ScratchBuffer::~ScratchBuffer() {
  // Scratch copies hold plaintexts and ciphertexts of the caller.
  Wipe(data_, size_);
  std::free(data_);
}

}  // namespace qx
