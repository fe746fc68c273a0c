// Built-in values fixed when the library is built. Stored values made under
// one set of values can only be read under the same set; the values come from
// the settings file chosen at configure time (QXENCODE_SETTINGS).
#pragma once

#include <cstdint>

#include "QXEncodeCli.h"

namespace qx {

extern const std::uint8_t DefaultDesKey[QX_DES_KEY_BYTES];
extern const std::uint8_t DefaultAesKey[QX_AES_KEY_BYTES];  // none zero
extern const std::uint8_t KeyMask[32];
extern const std::uint8_t StretchAlphabet[28];             // printable, none zero
extern const std::uint8_t LetterKeyFill[10];               // printable
extern const std::uint8_t LetterTextFill[10];              // printable, no letter or digit
extern const std::uint8_t LetterSeeds[4];                  // p0 q0 p1 q1
extern const std::uint32_t DefaultHsKey[QX_HS_KEY_WORDS];  // first, second
extern const std::uint32_t DigestInitialState[4];          // A B C D

}  // namespace qx
