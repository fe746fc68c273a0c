// Method 1: DES over the whole buffer, the output as long as the input.
#pragma once

#include "QXEncodeCli.h"
#include "api/method_row.h"
#include "cipher/des_method.h"

namespace qx {

// Scrubbed: 4 KB; the deepest call measured 2.2 KB.
inline constexpr MethodRow Des =
    SameLengthRow<DesEncryptBuffer, DesDecryptBuffer, QX_DES_KEY_BYTES>(MethodDes, 4096);

}  // namespace qx
