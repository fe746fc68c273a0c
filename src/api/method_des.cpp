/*
 * Runs DES requests through the shared same-length block dispatch.
 */
#include "api/block_method.h"
#include "cipher/des_method.h"

namespace qx {

std::int32_t DispatchDes(const Request& request) {
  return BlockMethod<DesEncryptBuffer, DesDecryptBuffer>::Dispatch(request);
}

}  // namespace qx
