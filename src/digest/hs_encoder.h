// The Hs password encoder: a one-way function modelled on Blowfish, giving
// the 24-digit Hs form of a password's first 8 characters.
#pragma once

#include <cstdint>
#include <mutex>

namespace qx {

constexpr int HsStateWords = 1042;  // P[0..17], then S0..S3 of 256 words

// Blowfish's initial P-array and S-boxes in HsState order (generated table).
extern const std::uint32_t HsInitialTables[HsStateWords];

// Rebuilds the whole process-wide state from the initial tables and the pair.
void HsSetKey(std::uint32_t first, std::uint32_t second);

// Writes the 24 digits and a NUL (25 bytes) for the NUL-terminated password.
void HsEncodePassword(const char* password, char* output);

std::uint32_t HsMix(std::uint32_t x);
void HsBlock(std::uint32_t left, std::uint32_t right, std::uint32_t& first,
             std::uint32_t& second);

// Read access to the state, for tests.
const std::uint32_t* HsCurrentState();

// Held from the start of HsSetKey to the end of HsEncodePassword.
std::mutex& HsLock();

}  // namespace qx
