#include "api/block_method.h"
#include "cipher/aes_method.h"

namespace qx {

const MethodEntry AesMethod = BlockMethod<AesEncryptBuffer, AesDecryptBuffer>::Entry;

}  // namespace qx
