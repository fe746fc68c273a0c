/*
 * Maps method codes 1 to 6 to their table entries; an unknown code and an entry marked unavailable
 * both give null, so callers cannot tell them apart.
 */
#include "api/method_table.h"

namespace qx {

const MethodEntry* FindMethod(std::int32_t method) {
  const MethodEntry* entry = nullptr;
  switch (method) {
    case 1:
      entry = &DesMethod;
      break;
    case 2:
      entry = &DigestMethod;
      break;
    case 3:
      entry = &AesMethod;
      break;
    case 4:
      entry = &Base64Method;
      break;
    case 5:
      entry = &LetterBlockMethod;
      break;
    case 6:
      entry = &KeyedCbcMethod;
      break;
    default:
      return nullptr;
  }
  return entry->available ? entry : nullptr;
}

}  // namespace qx
