// Method 3: AES over the whole buffer, the output as long as the input.
#pragma once

#include "QXEncodeCli.h"
#include "api/method_row.h"
#include "cipher/aes_method.h"

namespace qx {

// Scrubbed: 2 KB; the deepest call measured 1.4 KB.
// clang-format off
inline constexpr MethodRow Aes = {
    MethodAes, NeedsKey | Reversible | TextWrapped | EmptyText | InPlace,
    SameLength,                 SameLength,
    rows::InputLength,          rows::InputLength,
    rows::SameLengthRoutine<AesEncryptBuffer>, rows::SameLengthRoutine<AesDecryptBuffer>,
    rows::CountedKey<QX_AES_KEY_BYTES>, rows::AllInput,
    2048};
// clang-format on

}  // namespace qx
