// Whether a stored value is the form of a password: under a method and key
// (1 to 6), in the 24-digit Hs form, or as an Argon2id string.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/convert.h"
#include "core/formats.h"
#include "core/keys.h"
#include "core/secret.h"

namespace qxencode {

class Argon2Pool;

enum class VerifyKind { Method, Hs, Argon2id };

struct VerifyJob {
  VerifyKind kind = VerifyKind::Method;
  std::int32_t method = 0;      // with VerifyKind::Method: the library's code
  Format format = Format::Hex;  // of stored raw values (des, digest, aes)
  const Key* key = nullptr;
  const std::uint32_t* hsKey = nullptr;    // null: the library's built-in pair
  const Argon2Pool* argon2Pool = nullptr;  // null: Argon2id checked on the calling thread
};

// "des" ... "cbc", "1" to "6", "hs" or "argon2id", in any case.
std::optional<VerifyJob> ParseVerifyMethod(std::string_view text);

// Buffers that one worker reuses from row to row.
struct VerifyScratch {
  Scratch convert;
  SecretBytes encoded, stored;
};

// True when the n bytes at stored are the form of the password. Otherwise
// why says what failed, without any value: a mismatch, a stored value not in
// its form, or a refusal by the library.
bool VerifyValue(const VerifyJob& job, const char* password, std::size_t passwordLength,
                 const char* stored, std::size_t storedLength, VerifyScratch& scratch,
                 std::string& why);

}  // namespace qxencode
