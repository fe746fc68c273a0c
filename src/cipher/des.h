// DES (FIPS 46-3) on one 8-byte block, bit by bit: every bit in a cell of its
// own, every permutation a lookup of one cell per output bit. Built to be
// easy to check against the standard rather than fast; nothing is cached
// between calls, so the subkeys are derived again for every block.
//
// Bit 1 is the most significant bit of byte 0, bit 64 the least significant
// bit of byte 7; cell n (counting from 1) holds bit n. The parity bits of the
// key (the low bit of each byte) take no part, and every key is accepted.
#pragma once

#include <cstdint>

namespace qx {

constexpr int DesEncipher = 1;
constexpr int DesDecipher = 2;

// Reads the key and the input in full before writing the output, so key,
// input and output may all be the same buffer. direction is DesEncipher or
// DesDecipher.
void DesCryptBlock(const std::uint8_t* key, const std::uint8_t* input, std::uint8_t* output,
                   int direction);

// The steps DesCryptBlock is built from.
void DesExpandBits(const std::uint8_t* bytes, std::uint8_t* cells);  // 8 bytes -> 64 cells
void DesPackBits(const std::uint8_t* cells, std::uint8_t* bytes);    // 64 cells -> 8 bytes
// subkeys[n - 1] is subkey n of the standard, 48 cells.
void DesKeySchedule(const std::uint8_t* key, std::uint8_t subkeys[16][48]);
// The S-box stage: 48 cells in, 32 cells out at the front of the same array.
void DesSubstitute(std::uint8_t* cells);

}  // namespace qx
