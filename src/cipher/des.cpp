/*
 * Enciphers or deciphers one 8-byte block with DES, keeping each bit in a byte of its own so that
 * permutations become plain table lookups. DesCryptBlock expands the input to 64 cells, derives
 * sixteen subkeys of 48 cells, runs the rounds over the two halves and packs the cells back into
 * bytes. Both directions run the same steps and differ only in the order of the subkeys. Nothing
 * is kept between calls, and the working arrays are wiped after use.
 */
#include "cipher/des.h"

#include <cstddef>
#include <cstring>

#include "common/wipe.h"

namespace qx {
namespace {

// The tables of FIPS 46-3. The permutations and selections hold the
// standard's one-based bit numbers, in decimal as printed there so that each
// row can be compared with it: output cell i takes source cell table[i].

constexpr std::uint8_t InitialPermutation[64] = {58, 50, 42, 34, 26, 18, 10, 2,  //
                                                 60, 52, 44, 36, 28, 20, 12, 4,  //
                                                 62, 54, 46, 38, 30, 22, 14, 6,  //
                                                 64, 56, 48, 40, 32, 24, 16, 8,  //
                                                 57, 49, 41, 33, 25, 17, 9,  1,  //
                                                 59, 51, 43, 35, 27, 19, 11, 3,  //
                                                 61, 53, 45, 37, 29, 21, 13, 5,  //
                                                 63, 55, 47, 39, 31, 23, 15, 7};

// InitialPermutation moves cell 58 to place 1; entry 58 here is 1, which brings it back.
constexpr std::uint8_t FinalPermutation[64] = {  // IP inverse
    40, 8, 48, 16, 56, 24, 64, 32,               //
    39, 7, 47, 15, 55, 23, 63, 31,               //
    38, 6, 46, 14, 54, 22, 62, 30,               //
    37, 5, 45, 13, 53, 21, 61, 29,               //
    36, 4, 44, 12, 52, 20, 60, 28,               //
    35, 3, 43, 11, 51, 19, 59, 27,               //
    34, 2, 42, 10, 50, 18, 58, 26,               //
    33, 1, 41, 9,  49, 17, 57, 25};

// Neighbouring rows share two cells, such as 4 and 5, and the ends wrap round to 32 and 1; that
// turns 32 cells into 48.
constexpr std::uint8_t Expansion[48] = {  // E: 32 cells of R to 48
    32, 1,  2,  3,  4,  5,                //
    4,  5,  6,  7,  8,  9,                //
    8,  9,  10, 11, 12, 13,               //
    12, 13, 14, 15, 16, 17,               //
    16, 17, 18, 19, 20, 21,               //
    20, 21, 22, 23, 24, 25,               //
    24, 25, 26, 27, 28, 29,               //
    28, 29, 30, 31, 32, 1};

// Scatters each S-box result: cells 1 to 4, from S1, land in places 9, 17, 23 and 31, where the
// next expansion hands them to different S-boxes.
constexpr std::uint8_t Permutation[32] = {  // P, after the S-boxes
    16, 7,  20, 21,                         //
    29, 12, 28, 17,                         //
    1,  15, 23, 26,                         //
    5,  18, 31, 10,                         //
    2,  8,  24, 14,                         //
    32, 27, 3,  9,                          //
    19, 13, 30, 6,                          //
    22, 11, 4,  25};

// The multiples of 8 are absent, so the lowest bit of each key byte has no effect on the subkeys.
constexpr std::uint8_t KeySelection1[56] = {  // PC-1: C then D
    57, 49, 41, 33, 25, 17, 9,                //
    1,  58, 50, 42, 34, 26, 18,               //
    10, 2,  59, 51, 43, 35, 27,               //
    19, 11, 3,  60, 52, 44, 36,               //
    63, 55, 47, 39, 31, 23, 15,               //
    7,  62, 54, 46, 38, 30, 22,               //
    14, 6,  61, 53, 45, 37, 29,               //
    21, 13, 5,  28, 20, 12, 4};

// The first 24 entries draw on C alone and the last 24 on D. Cells 9, 18, 22, 25, 35, 38, 43 and
// 54 are left out.
constexpr std::uint8_t KeySelection2[48] = {  // PC-2: from C followed by D
    14, 17, 11, 24, 1,  5,                    //
    3,  28, 15, 6,  21, 10,                   //
    23, 19, 12, 4,  26, 8,                    //
    16, 7,  27, 20, 13, 2,                    //
    41, 52, 31, 37, 47, 55,                   //
    30, 40, 51, 45, 33, 48,                   //
    44, 49, 39, 56, 34, 53,                   //
    46, 42, 50, 36, 29, 32};

// The shifts add up to 28, so C and D are back in their starting position after the last round.
constexpr std::uint8_t LeftShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

// S1 to S8, each in row-major order: entry row * 16 + column.
constexpr std::uint8_t SBoxes[8][64] = {
    {0xe, 0x4, 0xd, 0x1, 0x2, 0xf, 0xb, 0x8, 0x3, 0xa, 0x6, 0xc, 0x5, 0x9, 0x0, 0x7,
     0x0, 0xf, 0x7, 0x4, 0xe, 0x2, 0xd, 0x1, 0xa, 0x6, 0xc, 0xb, 0x9, 0x5, 0x3, 0x8,
     0x4, 0x1, 0xe, 0x8, 0xd, 0x6, 0x2, 0xb, 0xf, 0xc, 0x9, 0x7, 0x3, 0xa, 0x5, 0x0,
     0xf, 0xc, 0x8, 0x2, 0x4, 0x9, 0x1, 0x7, 0x5, 0xb, 0x3, 0xe, 0xa, 0x0, 0x6, 0xd},
    {0xf, 0x1, 0x8, 0xe, 0x6, 0xb, 0x3, 0x4, 0x9, 0x7, 0x2, 0xd, 0xc, 0x0, 0x5, 0xa,
     0x3, 0xd, 0x4, 0x7, 0xf, 0x2, 0x8, 0xe, 0xc, 0x0, 0x1, 0xa, 0x6, 0x9, 0xb, 0x5,
     0x0, 0xe, 0x7, 0xb, 0xa, 0x4, 0xd, 0x1, 0x5, 0x8, 0xc, 0x6, 0x9, 0x3, 0x2, 0xf,
     0xd, 0x8, 0xa, 0x1, 0x3, 0xf, 0x4, 0x2, 0xb, 0x6, 0x7, 0xc, 0x0, 0x5, 0xe, 0x9},
    {0xa, 0x0, 0x9, 0xe, 0x6, 0x3, 0xf, 0x5, 0x1, 0xd, 0xc, 0x7, 0xb, 0x4, 0x2, 0x8,
     0xd, 0x7, 0x0, 0x9, 0x3, 0x4, 0x6, 0xa, 0x2, 0x8, 0x5, 0xe, 0xc, 0xb, 0xf, 0x1,
     0xd, 0x6, 0x4, 0x9, 0x8, 0xf, 0x3, 0x0, 0xb, 0x1, 0x2, 0xc, 0x5, 0xa, 0xe, 0x7,
     0x1, 0xa, 0xd, 0x0, 0x6, 0x9, 0x8, 0x7, 0x4, 0xf, 0xe, 0x3, 0xb, 0x5, 0x2, 0xc},
    {0x7, 0xd, 0xe, 0x3, 0x0, 0x6, 0x9, 0xa, 0x1, 0x2, 0x8, 0x5, 0xb, 0xc, 0x4, 0xf,
     0xd, 0x8, 0xb, 0x5, 0x6, 0xf, 0x0, 0x3, 0x4, 0x7, 0x2, 0xc, 0x1, 0xa, 0xe, 0x9,
     0xa, 0x6, 0x9, 0x0, 0xc, 0xb, 0x7, 0xd, 0xf, 0x1, 0x3, 0xe, 0x5, 0x2, 0x8, 0x4,
     0x3, 0xf, 0x0, 0x6, 0xa, 0x1, 0xd, 0x8, 0x9, 0x4, 0x5, 0xb, 0xc, 0x7, 0x2, 0xe},
    {0x2, 0xc, 0x4, 0x1, 0x7, 0xa, 0xb, 0x6, 0x8, 0x5, 0x3, 0xf, 0xd, 0x0, 0xe, 0x9,
     0xe, 0xb, 0x2, 0xc, 0x4, 0x7, 0xd, 0x1, 0x5, 0x0, 0xf, 0xa, 0x3, 0x9, 0x8, 0x6,
     0x4, 0x2, 0x1, 0xb, 0xa, 0xd, 0x7, 0x8, 0xf, 0x9, 0xc, 0x5, 0x6, 0x3, 0x0, 0xe,
     0xb, 0x8, 0xc, 0x7, 0x1, 0xe, 0x2, 0xd, 0x6, 0xf, 0x0, 0x9, 0xa, 0x4, 0x5, 0x3},
    {0xc, 0x1, 0xa, 0xf, 0x9, 0x2, 0x6, 0x8, 0x0, 0xd, 0x3, 0x4, 0xe, 0x7, 0x5, 0xb,
     0xa, 0xf, 0x4, 0x2, 0x7, 0xc, 0x9, 0x5, 0x6, 0x1, 0xd, 0xe, 0x0, 0xb, 0x3, 0x8,
     0x9, 0xe, 0xf, 0x5, 0x2, 0x8, 0xc, 0x3, 0x7, 0x0, 0x4, 0xa, 0x1, 0xd, 0xb, 0x6,
     0x4, 0x3, 0x2, 0xc, 0x9, 0x5, 0xf, 0xa, 0xb, 0xe, 0x1, 0x7, 0x6, 0x0, 0x8, 0xd},
    {0x4, 0xb, 0x2, 0xe, 0xf, 0x0, 0x8, 0xd, 0x3, 0xc, 0x9, 0x7, 0x5, 0xa, 0x6, 0x1,
     0xd, 0x0, 0xb, 0x7, 0x4, 0x9, 0x1, 0xa, 0xe, 0x3, 0x5, 0xc, 0x2, 0xf, 0x8, 0x6,
     0x1, 0x4, 0xb, 0xd, 0xc, 0x3, 0x7, 0xe, 0xa, 0xf, 0x6, 0x8, 0x0, 0x5, 0x9, 0x2,
     0x6, 0xb, 0xd, 0x8, 0x1, 0x4, 0xa, 0x7, 0x9, 0x5, 0x0, 0xf, 0xe, 0x2, 0x3, 0xc},
    {0xd, 0x2, 0x8, 0x4, 0x6, 0xf, 0xb, 0x1, 0xa, 0x9, 0x3, 0xe, 0x5, 0x0, 0xc, 0x7,
     0x1, 0xf, 0xd, 0x8, 0xa, 0x3, 0x7, 0x4, 0xc, 0x5, 0x6, 0xb, 0x0, 0xe, 0x9, 0x2,
     0x7, 0xb, 0x4, 0x1, 0x9, 0xc, 0xe, 0x2, 0x0, 0x6, 0xa, 0xd, 0xf, 0x3, 0x5, 0x8,
     0x2, 0x1, 0xe, 0x7, 0x4, 0xa, 0x8, 0xd, 0xf, 0xc, 0x9, 0x0, 0x3, 0x5, 0x6, 0xb}};

// Through a zeroed scratch copy of the source, so that source and destination
// may be the same array.
template <std::size_t N>
void Permute(const std::uint8_t (&table)[N], const std::uint8_t* source, std::size_t sourceCells,
             std::uint8_t* destination) {
  // Sized for the largest source; sourceCells must not exceed 64.
  std::uint8_t scratch[64] = {};
  std::memcpy(scratch, source, sourceCells);
  // Table entries count from 1, hence the subtraction: InitialPermutation starts with 58, so
  // destination[0] takes scratch[57].
  for (std::size_t i = 0; i < N; ++i) destination[i] = scratch[table[i] - 1];
  Wipe(scratch, sizeof scratch);
}

// Rotates count cells left by one position: the first cell moves to the end.
void RotateLeftOnce(std::uint8_t* cells, std::size_t count) {
  // count must be at least 1, since count - 1 would wrap round to a huge size for 0.
  const std::uint8_t first = cells[0];
  // The two ranges overlap, which memmove allows and memcpy does not.
  std::memmove(cells, cells + 1, count - 1);
  cells[count - 1] = first;
}

// Cells that are 0 or 1 stay so, which DesSubstitute needs to keep its table index in range.
void Xor(std::uint8_t* cells, const std::uint8_t* other, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) cells[i] = static_cast<std::uint8_t>(cells[i] ^ other[i]);
}

// f(R, K): E, XOR with the subkey, the S-boxes, P. Writes 32 cells.
void Feistel(const std::uint8_t* right, const std::uint8_t* subkey, std::uint8_t* result) {
  std::uint8_t expanded[48];
  WipeOnExit<decltype(expanded)> wipeExpanded(expanded);
  Permute(Expansion, right, 32, expanded);
  Xor(expanded, subkey, 48);
  // Works in place and leaves its result in the first 32 of the 48 cells, the only ones the next
  // step reads.
  DesSubstitute(expanded);
  Permute(Permutation, expanded, 32, result);
}

}  // namespace

// The top bit of each byte comes first, as the tables' numbering expects: a first byte of 0x80
// gives a 1 followed by seven zeros.
void DesExpandBits(const std::uint8_t* bytes, std::uint8_t* cells) {
  for (std::size_t k = 0; k < 8; ++k) {
    for (unsigned j = 0; j < 8; ++j) {
      cells[8 * k + j] = static_cast<std::uint8_t>((bytes[k] >> (7 - j)) & 1u);
    }
  }
}

// Reverses DesExpandBits: cells 1 0 0 0 0 0 0 1 give 0x81. The cells must be 0 or 1, as a larger
// value would spill into neighbouring bits.
void DesPackBits(const std::uint8_t* cells, std::uint8_t* bytes) {
  for (std::size_t k = 0; k < 8; ++k) {
    unsigned byte = 0;
    for (unsigned j = 0; j < 8; ++j) byte |= static_cast<unsigned>(cells[8 * k + j]) << (7 - j);
    bytes[k] = static_cast<std::uint8_t>(byte);
  }
}

void DesKeySchedule(const std::uint8_t* key, std::uint8_t subkeys[16][48]) {
  std::uint8_t cells[64];
  std::uint8_t cd[56];  // C in cells 1-28, D in cells 29-56
  WipeOnExit<decltype(cells)> wipeCells(cells);
  WipeOnExit<decltype(cd)> wipeCd(cd);
  DesExpandBits(key, cells);
  Permute(KeySelection1, cells, 64, cd);
  // The rotations accumulate in cd, so the subkeys must be made in ascending order; deciphering
  // reads the finished array backwards. By the third subkey each half has turned 1 + 1 + 2 = 4
  // places.
  for (std::size_t n = 0; n < 16; ++n) {
    for (unsigned s = 0; s < LeftShifts[n]; ++s) {
      // The halves turn separately: a cell leaving the front of C returns at the end of C and does
      // not enter D.
      RotateLeftOnce(cd, 28);
      RotateLeftOnce(cd + 28, 28);
    }
    Permute(KeySelection2, cd, 56, subkeys[n]);
  }
}

void DesSubstitute(std::uint8_t* cells) {
  for (std::size_t i = 0; i < 8; ++i) {
    // Group i is read whole before cells 4i+1 to 4i+4 are written; those never
    // reach beyond it, so later groups are still intact.
    const std::uint8_t* b = cells + 6 * i;
    // The outer two cells choose the row and the middle four the column. Cells 0 1 1 0 1 1 give
    // row 1 and column 8 + 4 + 1 = 13, so S1 yields entry 29, which is 5, written below as 0 1 0
    // 1.
    const unsigned row = 2u * b[0] + b[5];
    const unsigned column = 8u * b[1] + 4u * b[2] + 2u * b[3] + b[4];
    const unsigned value = SBoxes[i][16 * row + column];
    for (unsigned j = 0; j < 4; ++j) {
      cells[4 * i + j] = static_cast<std::uint8_t>((value >> (3 - j)) & 1u);
    }
  }
}

void DesCryptBlock(const std::uint8_t* key, const std::uint8_t* input, std::uint8_t* output,
                   int direction) {
  std::uint8_t keyCopy[8];
  std::uint8_t block[64];  // L in cells 1-32, R in cells 33-64
  std::uint8_t subkeys[16][48];
  std::uint8_t kept[32];
  std::uint8_t f[32];
  // The guards are set up before the first key or data byte is copied.
  WipeOnExit<decltype(keyCopy)> wipeKey(keyCopy);
  WipeOnExit<decltype(block)> wipeBlock(block);
  WipeOnExit<decltype(subkeys)> wipeSubkeys(subkeys);
  WipeOnExit<decltype(kept)> wipeKept(kept);
  WipeOnExit<decltype(f)> wipeF(f);

  // Both are taken in full first: key, input and output may coincide.
  std::memcpy(keyCopy, key, 8);
  DesExpandBits(input, block);
  Permute(InitialPermutation, block, 64, block);
  DesKeySchedule(keyCopy, subkeys);

  // These pointers stay fixed on the two halves; the exchange in each round moves the cells
  // instead.
  std::uint8_t* left = block;
  std::uint8_t* right = block + 32;
  // Any direction other than DesDecipher enciphers.
  const bool decipher = direction == DesDecipher;
  for (std::size_t n = 1; n <= 15; ++n) {
    // The old right half becomes the next left half, but right is overwritten before left receives
    // it, so it has to be saved.
    std::memcpy(kept, right, 32);
    // Round 1 takes subkey 0 when enciphering and 15 when deciphering; round 15 takes 14 or 1,
    // which leaves 15 or 0 for the round after the loop.
    Feistel(right, subkeys[decipher ? 16 - n : n - 1], f);
    Xor(left, f, 32);
    std::memcpy(right, left, 32);
    std::memcpy(left, kept, 32);
  }
  // No exchange after the last round: the cells then hold R16 L16.
  Feistel(right, subkeys[decipher ? 0 : 15], f);
  Xor(left, f, 32);

  Permute(FinalPermutation, block, 64, block);
  // Output is first written here, when key and input are no longer needed.
  DesPackBits(block, output);
}

}  // namespace qx
