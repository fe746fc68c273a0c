// Every converted value is proven before it is written: the new value is
// decoded back with its method and key and compared with the plaintext it
// came from (the one-way digest is encoded again, the Hs form converted
// again), and a stored value read is checked to be its method's canonical
// form. A value that would not come back the same is refused, in words that
// say why and never show it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/convert.h"

namespace qxencode {

// The library's encoding of n plaintext bytes with a method, into stored.
bool EncodeValue(std::int32_t method, const Key* key, const char* plain, std::size_t n,
                 Scratch& scratch, SecretBytes& stored, std::string& why);

// The library's decoding of a stored value (raw bytes or text), into plain.
// Methods 2 and 6 have no decrypting export: they go through a re-encoding
// into Base64, which the digest refuses.
bool DecodeValue(std::int32_t method, const Key* key, const char* stored, std::size_t n,
                 Scratch& scratch, SecretBytes& plain, std::string& why);

// That stored, made from plain with the method and key, decodes to plain again
// (for the digest: that plain encodes to stored again).
bool ProveStored(std::int32_t method, const Key* key, const char* plain, std::size_t n,
                 const char* stored, std::size_t m, Scratch& scratch, std::string& why);

// That stored, read as a method's value and decoded to plain, is its
// canonical form: plain encodes to it again.
bool ProveCanonical(std::int32_t method, const Key* key, const char* stored, std::size_t m,
                    const char* plain, std::size_t n, Scratch& scratch, std::string& why);

// The same pair for the text forms of QXEncryptText and QXDecryptText.
bool ProveText(std::int32_t method, const Key* key, const char* plain, std::size_t n,
               const char* text, std::size_t m, Scratch& scratch, std::string& why);
bool ProveCanonicalText(std::int32_t method, const Key* key, const char* text, std::size_t m,
                        const char* plain, std::size_t n, Scratch& scratch, std::string& why);

// The Hs form of a plaintext, from its Base64 text (null hsKey: the built-in
// pair); decoded is the length the call reports.
bool HsOfPlain(const std::uint32_t* hsKey, const char* plain, std::size_t n, Scratch& scratch,
               SecretBytes& form, std::string& why);

// That hs (decoded: the length its call reported) is the Hs form of plain:
// converting plain again gives it, and the form, which reads a password up
// to its first NUL, reads all of plain's first 8 bytes.
bool ProveHs(const std::uint32_t* hsKey, const char* plain, std::size_t n, const char* hs,
             std::size_t m, std::int32_t decoded, Scratch& scratch, std::string& why);

}  // namespace qxencode
