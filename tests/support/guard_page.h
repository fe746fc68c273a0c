// Buffers that end exactly where an inaccessible page begins, so that reading
// or writing one byte past their end faults at once, on POSIX and on
// Windows. Under AddressSanitizer the unused head of the mapping is poisoned,
// which catches underruns too; Seal makes the whole region read-only, so that
// a write into a buffer the library must only read faults as well.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <sys/mman.h>
#  include <unistd.h>
#endif

#if defined(__has_feature)
#  if __has_feature(address_sanitizer)
#    include <sanitizer/asan_interface.h>
#    define QXTEST_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#    define QXTEST_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#  endif
#endif
#ifndef QXTEST_POISON
#  define QXTEST_POISON(p, n) ((void)(p), (void)(n))
#  define QXTEST_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace qxtest {

// One mapping: usable pages followed by a guard page. A region is reused for
// every buffer placed in it (a fuzz run places one per call, and mapping per
// call would dominate the run).
class GuardedRegion {
 public:
  explicit GuardedRegion(std::size_t maxSize) {
#if defined(_WIN32)
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    page_ = info.dwPageSize;
#else
    page_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
#endif
    usable_ = (maxSize + page_ - 1) / page_ * page_;
    if (usable_ == 0) usable_ = page_;
#if defined(_WIN32)
    base_ = static_cast<std::uint8_t*>(
        VirtualAlloc(nullptr, usable_ + page_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    DWORD old = 0;
    if (base_ == nullptr || !VirtualProtect(base_ + usable_, page_, PAGE_NOACCESS, &old)) {
      Die("guard page");
    }
#else
    void* p =
        mmap(nullptr, usable_ + page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) Die("mmap");
    base_ = static_cast<std::uint8_t*>(p);
    if (mprotect(base_ + usable_, page_, PROT_NONE) != 0) Die("guard page");
#endif
  }
  ~GuardedRegion() {
    QXTEST_UNPOISON(base_, usable_);
#if defined(_WIN32)
    VirtualFree(base_, 0, MEM_RELEASE);
#else
    munmap(base_, usable_ + page_);
#endif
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
    QXTEST_UNPOISON(base_, usable_);
    QXTEST_POISON(base_, usable_ - size);
    return base_ + usable_ - size;
  }

  // Places a copy of size bytes.
  std::uint8_t* Copy(const void* bytes, std::size_t size) {
    std::uint8_t* p = Place(size);
    if (size != 0) std::memcpy(p, bytes, size);
    return p;
  }

  void Seal() { Protect(false); }
  void Unseal() { Protect(true); }

 private:
  [[noreturn]] static void Die(const char* what) {
    std::fprintf(stderr, "guarded region: %s failed\n", what);
    std::abort();
  }
  void Protect(bool writable) {
    if (writable == writable_) return;
#if defined(_WIN32)
    DWORD old = 0;
    if (!VirtualProtect(base_, usable_, writable ? PAGE_READWRITE : PAGE_READONLY, &old)) {
      Die("VirtualProtect");
    }
#else
    if (mprotect(base_, usable_, writable ? PROT_READ | PROT_WRITE : PROT_READ) != 0) {
      Die("mprotect");
    }
#endif
    writable_ = writable;
  }

  std::uint8_t* base_ = nullptr;
  std::size_t page_ = 0;
  std::size_t usable_ = 0;
  bool writable_ = true;
};

}  // namespace qxtest
