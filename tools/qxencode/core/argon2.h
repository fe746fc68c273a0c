// Argon2id, the one-way target form: the standard PHC string
// "$argon2id$v=19$m=KIB,t=N,p=1$SALT$HASH", made and checked by libsodium.
// A string cannot be decoded, so it is never a source form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qxencode {

class Argon2Pool;

// The tool's own code for the target, beside the library's 1 to 6.
constexpr std::int32_t kMethodArgon2id = 100;

struct Argon2Params {
  // Current password-storage guidance for Argon2id: 19 MiB, two passes.
  std::uint32_t memoryKib = 19456;
  std::uint32_t time = 2;
  std::uint32_t parallelism = 1;  // libsodium always hashes with one lane
};

// The bounds of --argon2-memory and --argon2-time. The upper memory bound
// also caps what a stored string may ask of a check: every worker allocates
// it, and a crafted string must not exhaust the machine.
constexpr std::uint32_t kArgon2MinMemoryKib = 8;
constexpr std::uint32_t kArgon2MaxMemoryKib = 4u << 20;  // 4 GiB
constexpr std::uint32_t kArgon2MinTime = 1;
constexpr std::uint32_t kArgon2MaxTime = 1u << 16;

// The method name operators type, in any case.
bool IsArgon2idName(std::string_view text);

// The message for argon2id given where a decodable form is needed: option is
// "--from", "--method" and the like, command the subcommand.
std::string Argon2idOneWay(const std::string& option, const std::string& command);

// Each of the three runs in one of pool's worker processes (argon2_pool.h),
// or on the calling thread when pool is null, with the same results and
// reasons either way.

// Hashes the n bytes of password under a fresh random salt and appends the
// string to out. On failure appends nothing and says why.
bool Argon2Hash(const Argon2Params& params, const Argon2Pool* pool, const char* password,
                std::size_t n, std::string& out, std::string& why);

// Whether the n bytes at stored are an Argon2id string of password. A string
// that is malformed, of another algorithm or version, or beyond the memory
// cap does not match; why then says which.
bool Argon2Verify(const char* stored, std::size_t storedLength, const Argon2Pool* pool,
                  const char* password, std::size_t n, std::string& why);

// The proof of a new string before it is written: it is an Argon2id string
// of exactly these parameters, and of this password.
bool Argon2Prove(const std::string& stored, const Argon2Params& params, const Argon2Pool* pool,
                 const char* password, std::size_t n, std::string& why);

// Reads m, t and p out of an Argon2id string of version 19; false when it is
// not one.
bool Argon2ParseParams(std::string_view stored, Argon2Params& params);

}  // namespace qxencode
