// How much of a key a form reads. Two keys that differ only beyond it
// protect alike, so a longer key is worth a warning.
#pragma once

#include <cstdint>
#include <string>

#include "core/keys.h"
#include "forms/form.h"

namespace qxencode {

// How many of the keyLength bytes at key the form reads (key holds a NUL
// after them).
std::int32_t KeyBytesUsed(const FormRow& row, const char* key, std::int32_t keyLength);

// The warning, once per key, when the key is longer than the form reads
// (empty when it is not).
std::string KeyLengthWarning(const FormRow& row, const Key& key, const std::string& option);

}  // namespace qxencode
