// The library's exports, one value at a time, with the capacity each call
// needs, and the proofs built on them: a value made is decoded back (the
// one-way digest encoded again) and compared with its plaintext; a value
// read is encoded again and compared with itself (its canonical form). A
// reason says what was refused and why, in words, never showing the value.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/keys.h"
#include "core/result.h"
#include "core/scratch.h"

namespace qxencode {

// QXEncode, QXEncrypt or QXEncryptText of n plaintext bytes into stored.
Result EncodeValue(std::int32_t method, const Key* key, const char* plain, std::size_t n,
                   Scratch& scratch, SecretBytes& stored);
Result EncryptValue(std::int32_t method, const Key* key, const char* plain, std::size_t n,
                    Scratch& scratch, SecretBytes& stored);
Result EncryptTextValue(std::int32_t method, const Key* key, const char* plain, std::size_t n,
                        Scratch& scratch, SecretBytes& text);

// The library's decoding of a stored value into plain: QXDecrypt; digest and
// cbc, which no decrypting export offers, through QXReEncode into Base64
// (which the digest refuses).
Result DecodeValue(std::int32_t method, const Key* key, const char* stored, std::size_t n,
                   Scratch& scratch, SecretBytes& plain);
// QXDecryptText of a text of QXEncryptText.
Result DecryptTextValue(std::int32_t method, const Key* key, const char* text, std::size_t n,
                        Scratch& scratch, SecretBytes& plain);

// That stored, made from plain, decodes to plain again (the digest: that
// plain encodes to it again); text: the same for the text pair.
Result ProveStored(std::int32_t method, const Key* key, const char* plain, std::size_t n,
                   const char* stored, std::size_t m, Scratch& scratch);
Result ProveText(std::int32_t method, const Key* key, const char* plain, std::size_t n,
                 const char* text, std::size_t m, Scratch& scratch);

// That stored, decoded to plain, is its canonical form: plain encodes to it.
Result ProveCanonical(std::int32_t method, const Key* key, const char* stored, std::size_t m,
                      const char* plain, std::size_t n, Scratch& scratch);
Result ProveCanonicalText(std::int32_t method, const Key* key, const char* text, std::size_t m,
                          const char* plain, std::size_t n, Scratch& scratch);

// The Hs form of a plaintext, through its Base64 text: QX2HsReEncode for
// the built-in pair (hsKey null), QX2HsReEncodeExt for a given one.
Result HsOfPlain(const std::uint32_t* hsKey, const char* plain, std::size_t n, Scratch& scratch,
                 SecretBytes& form);
// That form is the Hs form of plain: made again through QX2HsReEncodeExt it
// is the same, and plain holds no NUL among the characters the form reads.
Result ProveHs(const std::uint32_t* hsKey, const char* plain, std::size_t n, const char* form,
               std::size_t m, Scratch& scratch);

// "ResultError (-1): refused" and the like.
std::string DescribeResult(std::int32_t result);

}  // namespace qxencode
