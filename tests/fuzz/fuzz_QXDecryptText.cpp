// QXDecryptText on guarded buffers; see single_call.h for the checks.
#include "single_call.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return qxfuzz::FuzzSingle(qxfuzz::Op::DecryptText, data, size);
}
