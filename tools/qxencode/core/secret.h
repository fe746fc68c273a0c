// Memory for keys, passwords and the values made from them: wiped before it
// goes back to the heap, growth included.
#pragma once

#include <cstddef>
#include <new>
#include <vector>

namespace qxencode {

// Overwrites n bytes with zeros in a way the optimiser may not drop.
void Wipe(void* p, std::size_t n) noexcept;

// Wipes an object, such as a buffer on the stack, when it goes out of scope,
// so that no exit path, an exception's included, misses it.
template <typename T>
class WipeOnExit {
 public:
  explicit WipeOnExit(T& object) noexcept : object_(object) {}
  ~WipeOnExit() { Wipe(&object_, sizeof(T)); }
  WipeOnExit(const WipeOnExit&) = delete;
  WipeOnExit& operator=(const WipeOnExit&) = delete;

 private:
  T& object_;
};

template <typename T>
struct WipingAllocator {
  using value_type = T;
  WipingAllocator() noexcept = default;
  template <typename U>
  WipingAllocator(const WipingAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) noexcept {
    Wipe(p, n * sizeof(T));
    ::operator delete(p);
  }
  template <typename U>
  bool operator==(const WipingAllocator<U>&) const noexcept {
    return true;
  }
  template <typename U>
  bool operator!=(const WipingAllocator<U>&) const noexcept {
    return false;
  }
};

// A vector rather than a string: strings keep short contents inside the
// object, where the allocator never sees them.
using SecretBytes = std::vector<char, WipingAllocator<char>>;

inline void Append(SecretBytes& out, const char* p, std::size_t n) {
  out.insert(out.end(), p, p + n);
}

}  // namespace qxencode
