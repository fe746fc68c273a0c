/*
 * Keeps a list of the live calloc blocks while a watch is armed, and inspects a block's bytes just
 * before it goes back to the allocator. The watch's constructor resets the shared counters and
 * arms them, the two wrappers update them, and the accessors read them. When disarmed, both
 * wrappers pass straight through.
 */
#include "scratch_hook.h"

#include <cstdint>

extern "C" {
void* __real_calloc(std::size_t count, std::size_t size);
void __real_free(void* p);
}

namespace qxalloc {
namespace {

constexpr std::size_t Room = 32;

struct Watched {
  void* pointer;
  std::size_t bytes;
};

bool armed = false;
std::size_t failAt = 0;
std::size_t calls = 0;
std::size_t dirty = 0;
Watched blocks[Room];
std::size_t live = 0;
std::size_t unrecorded = 0;

bool AllZero(const void* p, std::size_t n) {
  const auto* b = static_cast<const volatile std::uint8_t*>(p);
  for (std::size_t i = 0; i < n; ++i) {
    if (b[i] != 0) return false;
  }
  return true;
}

}  // namespace

ScratchWatch::ScratchWatch(std::size_t n) {
  failAt = n;
  calls = 0;
  dirty = 0;
  live = 0;
  unrecorded = 0;
  armed = true;
}

ScratchWatch::~ScratchWatch() { armed = false; }

std::size_t ScratchWatch::Allocations() const { return calls; }
std::size_t ScratchWatch::DirtyFrees() const { return dirty; }
std::size_t ScratchWatch::Unfreed() const { return live + unrecorded; }

}  // namespace qxalloc

using namespace qxalloc;

extern "C" void* __wrap_calloc(std::size_t count, std::size_t size) {
  if (!armed) return __real_calloc(count, size);
  // Incrementing before comparing makes the first call number 1, so a failAt of 0 matches none.
  if (++calls == failAt) return nullptr;
  void* p = __real_calloc(count, size);
  // More live blocks than the record holds count as unfreed: no call needs
  // more than a few.
  if (p != nullptr) {
    if (live < Room) {
      blocks[live++] = Watched{p, count * size};
    } else {
      ++unrecorded;
    }
  }
  return p;
}

extern "C" void __wrap_free(void* p) {
  if (armed && p != nullptr) {
    for (std::size_t i = 0; i < live; ++i) {
      if (blocks[i].pointer != p) continue;
      // The bytes must be read before the real free below. A pointer that is not in the list is
      // forwarded unchecked.
      if (!AllZero(p, blocks[i].bytes)) ++dirty;
      // The last entry fills the gap, as order does not matter here.
      blocks[i] = blocks[--live];
      break;
    }
  }
  __real_free(p);
}
