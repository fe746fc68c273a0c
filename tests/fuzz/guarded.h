// Buffers that end exactly where an inaccessible page begins, so that reading
// or writing one byte past their end faults at once. The unused head of the
// mapping is poisoned for AddressSanitizer, which catches underruns too.
// POSIX only: the fuzz targets run on the native build.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__has_feature)
#  if __has_feature(address_sanitizer)
#    include <sanitizer/asan_interface.h>
#    define QXFUZZ_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#    define QXFUZZ_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#  endif
#endif
#ifndef QXFUZZ_POISON
#  define QXFUZZ_POISON(p, n) ((void)(p), (void)(n))
#  define QXFUZZ_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace qxfuzz {

// One mapping: usable pages followed by a PROT_NONE page. A region is reused
// for every call of a fuzz run, since mapping per call would dominate it.
class GuardedRegion {
 public:
  explicit GuardedRegion(std::size_t maxSize) {
    page_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    usable_ = (maxSize + page_ - 1) / page_ * page_;
    if (usable_ == 0) usable_ = page_;
    void* p =
        mmap(nullptr, usable_ + page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) Die("mmap");
    base_ = static_cast<std::uint8_t*>(p);
    if (mprotect(base_ + usable_, page_, PROT_NONE) != 0) Die("mprotect guard");
  }
  ~GuardedRegion() {
    QXFUZZ_UNPOISON(base_, usable_);
    munmap(base_, usable_ + page_);
  }
  GuardedRegion(const GuardedRegion&) = delete;
  GuardedRegion& operator=(const GuardedRegion&) = delete;

  std::size_t maxSize() const { return usable_; }

  // A writable buffer of size bytes whose last byte is the last before the
  // guard page; size 0 gives the guard page's own address. Its bytes are
  // left as they were: the caller fills them.
  std::uint8_t* Place(std::size_t size) {
    if (size > usable_) Die("buffer larger than its region");
    Unseal();
    QXFUZZ_UNPOISON(base_, usable_);
    QXFUZZ_POISON(base_, usable_ - size);
    return base_ + usable_ - size;
  }

  // Places a copy of size bytes.
  std::uint8_t* Copy(const void* bytes, std::size_t size) {
    std::uint8_t* p = Place(size);
    if (size != 0) std::memcpy(p, bytes, size);
    return p;
  }

  // Makes the whole region read-only, so that a write into a buffer that the
  // library must only read faults as well.
  void Seal() { Protect(PROT_READ); }
  void Unseal() { Protect(PROT_READ | PROT_WRITE); }

 private:
  [[noreturn]] static void Die(const char* what) {
    std::fprintf(stderr, "guarded region: %s failed\n", what);
    std::abort();
  }
  void Protect(int protection) {
    if (protection == protection_) return;
    if (mprotect(base_, usable_, protection) != 0) Die("mprotect");
    protection_ = protection;
  }

  std::uint8_t* base_ = nullptr;
  std::size_t page_ = 0;
  std::size_t usable_ = 0;
  int protection_ = PROT_READ | PROT_WRITE;
};

}  // namespace qxfuzz
