// QX2HsReEncodeExt on guarded buffers, with and without a key pair; see
// hs_call.h for the checks.
#include "hs_call.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return qxfuzz::FuzzHs(true, data, size);
}
