// The Hs password encoder: a one-way function modelled on Blowfish, giving
// the 24-digit Hs form of a password's first 8 characters.
//
// The key-dependent tables are an object of one conversion, not of the
// process: nothing is shared between calls, and nothing of a key outlives
// the call that set it up.
#pragma once

#include <cstddef>
#include <cstdint>

#include "QXEncodeCli.h"

namespace qx {

// P[0..17], then S0..S3 of 256 words each. The words are one array on
// purpose: the mixing function reads each S-box one word early, so its first
// entry for S0 is P[17] and for S_k the last word of S_(k-1).
constexpr int HsStateWords = 1042;

// Blowfish's initial P-array and S-boxes in state order (generated table).
extern const std::uint32_t HsInitialTables[HsStateWords];

struct HsSchedule {
  alignas(64) std::uint32_t words[HsStateWords];
};

// Rebuilds the whole schedule from the initial tables and the key pair;
// first goes into the even P words, second into the odd ones.
void HsSetKey(HsSchedule& schedule, std::uint32_t first, std::uint32_t second) noexcept;

// Writes the 24 digits and a NUL (QX_HS_FORM_BYTES) for the NUL-terminated
// password; reads at most its first 8 characters.
void HsEncodePassword(const HsSchedule& schedule, const char* password, char* output) noexcept;

// One conversion: HsSetKey then HsEncodePassword on a schedule of this
// call's own stack, wiped before it returns. Reentrant, and holds no lock a
// fork could catch.
void HsConvert(std::uint32_t first, std::uint32_t second, const char* password,
               char* output) noexcept;

// The stack a conversion uses, its schedule and the frames below it, with
// room to spare: what the exports scrub after it.
constexpr std::size_t HsStackBytes = 8192;

// The mixing function and the 16-round block function.
std::uint32_t HsMix(const HsSchedule& schedule, std::uint32_t x) noexcept;
void HsBlock(const HsSchedule& schedule, std::uint32_t left, std::uint32_t right,
             std::uint32_t& first, std::uint32_t& second) noexcept;

}  // namespace qx
