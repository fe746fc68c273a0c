// QXEncryptText and QXDecryptText for the methods whose raw output travels as
// Base64 text (1 and 3): the cipher step of the method's row, then or before
// it the Base64 step through a zero-filled scratch copy, so that source and
// destination may be one buffer.
#pragma once

#include <cstdint>

#include "api/call.h"
#include "api/method_table.h"

namespace qx {

// Encrypts into output and replaces the ciphertext by its Base64 text.
std::int32_t EncryptTextWrapped(Routine encrypt, const Call& call);

// Decodes the Base64 text in place in call.input, then decrypts it into
// output; returns the plaintext length, or ResultError with input unchanged.
std::int32_t DecryptTextWrapped(Routine decrypt, const Call& call);

}  // namespace qx
