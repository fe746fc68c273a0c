// Argon2id, the one-way target form: the standard PHC string
// "$argon2id$v=19$m=KIB,t=N,p=1$SALT$HASH", made and checked by libsodium.
// A string cannot be decoded, so it is never a source form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.h"

namespace qxencode {

class Argon2Pool;

struct Argon2Params {
  // Current password-storage guidance for Argon2id: 19 MiB, two passes.
  std::uint32_t memoryKib = 19456;
  std::uint32_t time = 2;
  std::uint32_t parallelism = 1;  // libsodium always hashes with one lane
};

// The most a stored string may ask of one check. The string names its own
// cost, and a crafted one (4 GiB, 65 536 passes) would take a worker's
// memory or days; the defaults are some ten times the guidance above.
struct Argon2Limits {
  std::uint32_t maxMemoryKib = 256u << 10;  // 256 MiB
  std::uint32_t maxTime = 10;
};

// The bounds of the cost options (--argon2-memory and --argon2-time, and the
// limits of a check).
constexpr std::uint32_t kArgon2MinMemoryKib = 8;
constexpr std::uint32_t kArgon2MaxMemoryKib = 4u << 20;  // 4 GiB
constexpr std::uint32_t kArgon2MinTime = 1;
constexpr std::uint32_t kArgon2MaxTime = 1u << 16;
// The memory all checks and hashes at once may take, across the workers.
constexpr std::uint64_t kArgon2DefaultTotalKib = std::uint64_t{1} << 20;  // 1 GiB

// Each of the three runs in one of pool's worker processes (argon2_pool.h),
// or on the calling thread when pool is null, with the same results and
// reasons either way; a worker process lost is a Fatal result.

// Hashes the n bytes of password under a fresh random salt and appends the
// string to out; appends nothing on failure.
Result Argon2Hash(const Argon2Params& params, const Argon2Pool* pool, const char* password,
                  std::size_t n, std::string& out);

// Ok when the n bytes at stored are an Argon2id string of password. A
// string that is malformed, of another algorithm or version, or that asks
// for more than limits allow is refused, and says which.
Result Argon2Verify(const char* stored, std::size_t storedLength, const Argon2Limits& limits,
                    const Argon2Pool* pool, const char* password, std::size_t n);

// The proof of a new string before it is written: it is an Argon2id string
// of exactly these parameters, and of this password.
Result Argon2Prove(const std::string& stored, const Argon2Params& params, const Argon2Pool* pool,
                   const char* password, std::size_t n);

// Reads m, t and p out of an Argon2id string of version 19; false when it is
// not one.
bool Argon2ParseParams(std::string_view stored, Argon2Params& params);

// Whether stored is a string whose cost the limits allow: "" when it is,
// else why not.
std::string Argon2CheckCost(std::string_view stored, const Argon2Limits& limits,
                            Argon2Params& params);

}  // namespace qxencode
