// A row's key as the progress record holds it, and as messages show it.
#pragma once

#include <string>

#include "db/dialect.h"

namespace qxencode {

// Each value with its storage class and length, so that a resumed run binds
// exactly what was read: "i2:20", "t5:alice", "b2:00ff" (blob bytes in hex).
std::string EncodeKey(const RowKey& key);
bool DecodeKey(const std::string& text, RowKey& key);

// "20", "alice", "(alice, 3)", "x'00ff'".
std::string ShowKey(const RowKey& key);

}  // namespace qxencode
