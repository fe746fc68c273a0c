/*
 * Runs AES requests through the shared same-length block dispatch.
 */
#include "api/block_method.h"
#include "cipher/aes_method.h"

namespace qx {

std::int32_t DispatchAes(const Request& request) {
  return BlockMethod<AesEncryptBuffer, AesDecryptBuffer>::Dispatch(request);
}

}  // namespace qx
