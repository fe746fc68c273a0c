// A buffer whose last byte is the last before an inaccessible page, so that a
// write one byte past its end faults at once, on POSIX and on Windows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <sys/mman.h>
#  include <unistd.h>
#endif

namespace qxtest {

class GuardedArea {
 public:
  explicit GuardedArea(std::size_t maxSize) {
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
      std::abort();
    }
#else
    void* p =
        mmap(nullptr, usable_ + page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) std::abort();
    base_ = static_cast<std::uint8_t*>(p);
    if (mprotect(base_ + usable_, page_, PROT_NONE) != 0) std::abort();
#endif
  }
  ~GuardedArea() {
#if defined(_WIN32)
    VirtualFree(base_, 0, MEM_RELEASE);
#else
    munmap(base_, usable_ + page_);
#endif
  }
  GuardedArea(const GuardedArea&) = delete;
  GuardedArea& operator=(const GuardedArea&) = delete;

  // size bytes ending at the guard page; their values are left as they were.
  std::uint8_t* Place(std::size_t size) {
    if (size > usable_) std::abort();
    return base_ + usable_ - size;
  }

 private:
  std::uint8_t* base_ = nullptr;
  std::size_t page_ = 0;
  std::size_t usable_ = 0;
};

}  // namespace qxtest
