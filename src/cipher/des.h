// DES (FIPS 46-3) on one 8-byte block, bit by bit: every bit in a cell of its
// own, every permutation a lookup of one cell per output bit.
#pragma once

#include <cstdint>

namespace qx {

constexpr int DesEncipher = 1;
constexpr int DesDecipher = 2;

// key, input and output may all be the same buffer.
void DesCryptBlock(const std::uint8_t* key, const std::uint8_t* input, std::uint8_t* output,
                   int direction);

void DesExpandBits(const std::uint8_t* bytes, std::uint8_t* cells);  // 8 bytes -> 64 cells
void DesPackBits(const std::uint8_t* cells, std::uint8_t* bytes);    // 64 cells -> 8 bytes
void DesKeySchedule(const std::uint8_t* key, std::uint8_t subkeys[16][48]);
void DesSubstitute(std::uint8_t* cells);  // 48 cells -> 32 cells, in place

}  // namespace qx
