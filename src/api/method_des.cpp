#include "api/block_method.h"
#include "cipher/des_method.h"

namespace qx {

const MethodEntry DesMethod = BlockMethod<DesEncryptBuffer, DesDecryptBuffer>::Entry;

}  // namespace qx
