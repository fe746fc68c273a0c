// One wipe for keys, subkeys, cells and scratch copies.
#pragma once

#include <cstddef>

namespace qx {

// Overwrites n bytes with zeros in a way the optimiser may not drop.
void Wipe(void* p, std::size_t n) noexcept;

// Wipes an object when it goes out of scope, so no exit path is missed.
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

}  // namespace qx
