// The Hs password encoder: a one-way function modelled on Blowfish, giving
// the 24-digit Hs form of a password's first 8 characters.
//
// The state is process-wide: a conversion is HsSetKey then HsEncodePassword,
// both under HsLock(), so that no other key setup comes in between.
#pragma once

#include <cstdint>
#include <mutex>

namespace qx {

// P[0..17], then S0..S3 of 256 words each. The words are one array on
// purpose: the mixing function reads each S-box one word early, so its first
// entry for S0 is P[17] and for S_k the last word of S_(k-1).
constexpr int HsStateWords = 1042;

// Blowfish's initial P-array and S-boxes in state order (generated table).
extern const std::uint32_t HsInitialTables[HsStateWords];

// Rebuilds the whole state from the initial tables and the key pair; first
// goes into the even P words, second into the odd ones.
void HsSetKey(std::uint32_t first, std::uint32_t second);

// Writes the 24 digits and a NUL (25 bytes) for the NUL-terminated password;
// reads at most its first 8 characters.
void HsEncodePassword(const char* password, char* output);

// The mixing function and the 16-round block function on the current state.
std::uint32_t HsMix(std::uint32_t x);
void HsBlock(std::uint32_t left, std::uint32_t right, std::uint32_t& first, std::uint32_t& second);

// The current state, HsStateWords words (for tests; read under HsLock()).
const std::uint32_t* HsCurrentState();

// Held from the start of HsSetKey to the end of HsEncodePassword.
std::mutex& HsLock();

}  // namespace qx
