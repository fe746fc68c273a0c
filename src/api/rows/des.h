// Method 1: DES over the whole buffer, the output as long as the input.
#pragma once

#include "QXEncodeCli.h"
#include "api/method_row.h"
#include "cipher/des_method.h"

namespace qx {

// Scrubbed: 4 KB; the deepest call measured 2.2 KB.
// clang-format off
inline constexpr MethodRow Des = {
    MethodDes, NeedsKey | Reversible | TextWrapped | EmptyText | InPlace,
    SameLength,                 SameLength,
    rows::InputLength,          rows::InputLength,
    rows::SameLengthRoutine<DesEncryptBuffer>, rows::SameLengthRoutine<DesDecryptBuffer>,
    rows::CountedKey<QX_DES_KEY_BYTES>, rows::AllInput,
    4096};
// clang-format on

}  // namespace qx
