// One key per keyed method, for the tables that run every export and method.
// Text keys, so that one string serves the counted and the text readers.
#pragma once

#include <cstdint>

#include "QXEncodeCli.h"

namespace qxtest {

struct MethodKey {
  const char* text;
  std::int32_t length;
};

// The key of a keyed method; `none` for methods 2 and 4, which take none.
inline MethodKey KeyOf(std::int32_t method, MethodKey none = {nullptr, 0}) {
  switch (method) {
    case MethodDes:
      return {"8bytekey", 8};
    case MethodAes:
      return {"an AES key of thirty-two bytes!!", 32};
    case MethodLetterBlock:
      return {"letterkey", 9};
    case MethodKeyedCbc:
      return {"short cbc key", 13};
    default:
      return none;
  }
}

}  // namespace qxtest
