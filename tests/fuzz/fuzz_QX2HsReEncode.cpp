// QX2HsReEncode on guarded buffers; see hs_call.h for the checks.
#include "hs_call.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return qxfuzz::FuzzHs(false, data, size);
}
