// Replaces malloc, calloc, realloc, free and the global operator new and
// delete with versions that forward to the C library's own allocator and,
// while a HeapCounter is alive on the calling thread, record each block.
// The record is a fixed array: the hooks must not allocate themselves.
#include "heap_counter.h"

#include <cstdlib>
#include <new>

extern "C" {
// The glibc entry points under the malloc family. The replacements below call these, since calling
// malloc or free would lead back into themselves.
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void __libc_free(void* p);
}

namespace qxalloc {
namespace {

constexpr std::size_t Room = 64;

struct Entry {
  void* pointer;
  Source source;
  std::size_t bytes;
  bool released;
};

// One record per thread: a block freed on another thread stays unreleased in the record of the
// thread that obtained it.
thread_local bool counting = false;
thread_local Entry entries[Room];
thread_local std::size_t used = 0;
thread_local std::size_t overflow = 0;

// A null pointer gets no entry, so a failed allocation does not show as a block.
void Record(void* p, Source source, std::size_t bytes) {
  if (!counting || p == nullptr) return;
  if (used == Room) {
    ++overflow;
    return;
  }
  entries[used++] = Entry{p, source, bytes, false};
}

void Release(void* p) {
  if (!counting || p == nullptr) return;
  // Searches from the newest entry and skips released ones, because the allocator may hand out a
  // freed address again. If p is obtained, freed and obtained again, entries 0 and 1 both hold p,
  // and the second free must mark entry 1.
  for (std::size_t i = used; i-- > 0;) {
    if (entries[i].pointer == p && !entries[i].released) {
      entries[i].released = true;
      return;
    }
  }
}

void* NewBlock(std::size_t size) {
  // Operator new must return a non-null pointer even for size 0, so one byte is requested while
  // the record keeps the 0. Going past malloc gives one entry, with source New.
  void* p = __libc_malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  Record(p, Source::New, size);
  return p;
}

void DeleteBlock(void* p) noexcept {
  Release(p);
  __libc_free(p);
}

}  // namespace

HeapCounter::HeapCounter() {
  // Old entries need no clearing, since used bounds every read of them.
  used = 0;
  overflow = 0;
  counting = true;
}

HeapCounter::~HeapCounter() { counting = false; }

std::vector<Block> HeapCounter::Stop() {
  // Counting goes off before the vector grows: push_back ends in the replaced operator new, which
  // would add entries to the record being read.
  counting = false;
  std::vector<Block> blocks;
  for (std::size_t i = 0; i < used; ++i) {
    blocks.push_back(Block{entries[i].source, entries[i].bytes, entries[i].released});
  }
  return blocks;
}

std::size_t HeapCounter::Overflow() const { return overflow; }

}  // namespace qxalloc

using qxalloc::Source;

extern "C" {

void* malloc(std::size_t size) {
  void* p = __libc_malloc(size);
  qxalloc::Record(p, Source::Malloc, size);
  return p;
}

void* calloc(std::size_t count, std::size_t size) {
  void* p = __libc_calloc(count, size);
  // If the product overflows, the C library returns null and Record drops the entry, so a wrapped
  // size is not stored.
  qxalloc::Record(p, Source::Calloc, count * size);
  return p;
}

void* realloc(void* old, std::size_t size) {
  void* p = __libc_realloc(old, size);
  // A failed realloc leaves the old block allocated, so its entry stays live. On success the old
  // entry is released before the new one is added; in the other order, a block resized in place
  // would have its new entry marked instead.
  if (p != nullptr) {
    qxalloc::Release(old);
    qxalloc::Record(p, Source::Realloc, size);
  }
  return p;
}

void free(void* p) {
  qxalloc::Release(p);
  __libc_free(p);
}

}  // extern "C"

void* operator new(std::size_t size) { return qxalloc::NewBlock(size); }
void* operator new[](std::size_t size) { return qxalloc::NewBlock(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return qxalloc::NewBlock(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return qxalloc::NewBlock(size);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept { qxalloc::DeleteBlock(p); }
void operator delete[](void* p) noexcept { qxalloc::DeleteBlock(p); }
void operator delete(void* p, std::size_t) noexcept { qxalloc::DeleteBlock(p); }
void operator delete[](void* p, std::size_t) noexcept { qxalloc::DeleteBlock(p); }
