// The test keys of every suite: for each keyed method, the key the tables
// use and one shorter than what the method reads. The values are in
// support/method_keys.txt (the Python tests read it too), turned into rows
// at configure time.
#pragma once

#include <cstdint>
#include <cstring>

#include "QXEncodeCli.h"

namespace qxtest {

struct MethodKey {
  const char* text;
  std::int32_t length;
};

namespace keyrows {
struct Row {
  std::int32_t method;
  const char* key;
  const char* shorter;
};
inline constexpr Row Rows[] = {
#include "support/method_keys_rows.inc"
};
inline MethodKey Pick(std::int32_t method, bool shorter, MethodKey none) {
  for (const Row& row : Rows) {
    if (row.method != method) continue;
    const char* text = shorter ? row.shorter : row.key;
    return {text, static_cast<std::int32_t>(std::strlen(text))};
  }
  return none;
}
}  // namespace keyrows

// The key of a keyed method; `none` for methods 2 and 4, which take none.
inline MethodKey KeyOf(std::int32_t method, MethodKey none = {nullptr, 0}) {
  return keyrows::Pick(method, false, none);
}

// A key shorter than what its method reads, so that the key block the method
// builds differs from it.
inline MethodKey ShortKeyOf(std::int32_t method, MethodKey none = {nullptr, 0}) {
  return keyrows::Pick(method, true, none);
}

}  // namespace qxtest
