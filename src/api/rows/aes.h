// Method 3: AES over the whole buffer, the output as long as the input.
#pragma once

#include "QXEncodeCli.h"
#include "api/method_row.h"
#include "cipher/aes_method.h"

namespace qx {

// Scrubbed: 2 KB; the deepest call measured 1.4 KB.
inline constexpr MethodRow Aes =
    SameLengthRow<AesEncryptBuffer, AesDecryptBuffer, QX_AES_KEY_BYTES>(MethodAes, 2048);

}  // namespace qx
