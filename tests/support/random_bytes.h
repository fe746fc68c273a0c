// Random byte runs for the tests, from a seeded generator so that a failure
// repeats.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

namespace qxtest {

using Bytes = std::vector<std::uint8_t>;

inline Bytes RandomBytes(std::mt19937& rng, std::size_t n) {
  Bytes b(n);
  for (auto& x : b) x = static_cast<std::uint8_t>(rng());
  return b;
}

}  // namespace qxtest
