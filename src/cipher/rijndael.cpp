// Key schedule and block operations of the Rijndael engine. Each full round
// is four table lookups and XORs per column (SubBytes, ShiftRows, MixColumns
// and AddRoundKey at once); rounds are written out with the state in locals.
#include "cipher/rijndael.h"

#include "common/bytes.h"
#include "common/wipe.h"

namespace qx {
namespace {

struct State {
  std::uint32_t c0, c1, c2, c3;
};

inline std::uint32_t B0(std::uint32_t w) { return w & 0xff; }
inline std::uint32_t B1(std::uint32_t w) { return (w >> 8) & 0xff; }
inline std::uint32_t B2(std::uint32_t w) { return (w >> 16) & 0xff; }
inline std::uint32_t B3(std::uint32_t w) { return w >> 24; }

using WordTables = std::uint32_t[4][256];

// Column j takes row r from column j + r (ShiftRows).
inline State Forward(const WordTables& t, const State& s, const std::uint32_t* k) {
  return {t[0][B0(s.c0)] ^ t[1][B1(s.c1)] ^ t[2][B2(s.c2)] ^ t[3][B3(s.c3)] ^ k[0],
          t[0][B0(s.c1)] ^ t[1][B1(s.c2)] ^ t[2][B2(s.c3)] ^ t[3][B3(s.c0)] ^ k[1],
          t[0][B0(s.c2)] ^ t[1][B1(s.c3)] ^ t[2][B2(s.c0)] ^ t[3][B3(s.c1)] ^ k[2],
          t[0][B0(s.c3)] ^ t[1][B1(s.c0)] ^ t[2][B2(s.c1)] ^ t[3][B3(s.c2)] ^ k[3]};
}

// Column j takes row r from column j - r (InvShiftRows).
inline State Inverse(const WordTables& t, const State& s, const std::uint32_t* k) {
  return {t[0][B0(s.c0)] ^ t[1][B1(s.c3)] ^ t[2][B2(s.c2)] ^ t[3][B3(s.c1)] ^ k[0],
          t[0][B0(s.c1)] ^ t[1][B1(s.c0)] ^ t[2][B2(s.c3)] ^ t[3][B3(s.c2)] ^ k[1],
          t[0][B0(s.c2)] ^ t[1][B1(s.c1)] ^ t[2][B2(s.c0)] ^ t[3][B3(s.c3)] ^ k[2],
          t[0][B0(s.c3)] ^ t[1][B1(s.c2)] ^ t[2][B2(s.c1)] ^ t[3][B3(s.c0)] ^ k[3]};
}

inline State Load(const std::uint8_t* in, const std::uint32_t* k) {
  return {Load32Le(in) ^ k[0], Load32Le(in + 4) ^ k[1], Load32Le(in + 8) ^ k[2],
          Load32Le(in + 12) ^ k[3]};
}

inline void Store(std::uint8_t* out, const State& s) {
  Store32Le(out, s.c0);
  Store32Le(out + 4, s.c1);
  Store32Le(out + 8, s.c2);
  Store32Le(out + 12, s.c3);
}

std::uint32_t SubWord(const RijndaelTableSet& t, std::uint32_t w) {
  return t.fwdLast[0][B0(w)] ^ t.fwdLast[1][B1(w)] ^ t.fwdLast[2][B2(w)] ^ t.fwdLast[3][B3(w)];
}

// Multiplies each of the four bytes by x in GF(2^8).
inline std::uint32_t XTimes(std::uint32_t w) {
  return ((w & 0x7f7f7f7fu) << 1) ^ (((w >> 7) & 0x01010101u) * 0x1bu);
}

// InvMixColumns is MixColumns after a_i ^= 4(a_i ^ a_(i+2)) (FIPS-197's
// inverse matrix factored); byte arithmetic on the packed column, no lookups.
inline std::uint32_t InvMixColumn(std::uint32_t w) {
  w ^= XTimes(XTimes(w ^ Rotl32(w, 16)));
  const std::uint32_t next = Rotl32(w, 24);  // byte i holds a_(i+1)
  return XTimes(w ^ next) ^ next ^ Rotl32(w, 16) ^ Rotl32(w, 8);
}

// FIPS-197 KeyExpansion in whole groups of Nk words: 44, 54 or 64 in all.
template <std::uint32_t Nk>
void Expand(const RijndaelTableSet& t, std::uint32_t* w) {
  constexpr std::uint32_t Groups = Nk == 4 ? 10 : Nk == 6 ? 8 : 7;
  for (std::uint32_t g = 0; g < Groups; ++g, w += Nk) {
    // Rotating a little-endian word right by a byte is RotWord.
    w[Nk] = w[0] ^ SubWord(t, Rotl32(w[Nk - 1], 24)) ^ t.rcon[g];
    for (std::uint32_t j = 1; j < Nk; ++j) {
      w[Nk + j] = w[j] ^ (Nk == 8 && j == 4 ? SubWord(t, w[Nk + j - 1]) : w[Nk + j - 1]);
    }
  }
}

}  // namespace

void CRijndael::MakeEncryptionKey(const std::uint8_t* key, std::uint32_t keyBits) {
  EnsureTables();
  const RijndaelTableSet& t = RijndaelTables;

  // Word counts between the three sizes are rounded up, so that every key
  // has a complete schedule and deciphering undoes enciphering.
  const std::uint32_t words = keyBits / 32 + (keyBits % 32 != 0 ? 1 : 0);
  const std::uint32_t nk = words <= 4 ? 4 : words <= 6 ? 6 : 8;
  keyWords = nk;
  for (std::uint32_t i = 0; i < nk; ++i) encKeys[i] = Load32Le(key + 4 * i);

  if (nk == 4) {
    Expand<4>(t, encKeys);
  } else if (nk == 6) {
    Expand<6>(t, encKeys);
  } else {
    Expand<8>(t, encKeys);
  }
}

void CRijndael::MakeKey(const std::uint8_t* key, std::uint32_t keyBits) {
  MakeEncryptionKey(key, keyBits);
  for (std::uint32_t i = 0; i < 4; ++i) decKeys[i] = encKeys[i];
  for (std::uint32_t i = 4; i < 4 * keyWords + 24; ++i) decKeys[i] = InvMixColumn(encKeys[i]);
}

void CRijndael::EncryptBlock(const std::uint8_t* input, std::uint8_t* output) const {
  const WordTables& t = RijndaelTables.fwd;
  const std::uint32_t* k = encKeys;
  State s = Load(input, k);
  s = Forward(t, s, k + 4);
  s = Forward(t, s, k + 8);
  s = Forward(t, s, k + 12);
  s = Forward(t, s, k + 16);
  s = Forward(t, s, k + 20);
  s = Forward(t, s, k + 24);
  s = Forward(t, s, k + 28);
  s = Forward(t, s, k + 32);
  s = Forward(t, s, k + 36);
  const std::uint32_t* last = k + 40;
  if (keyWords > 4) {
    s = Forward(t, s, k + 40);
    s = Forward(t, s, k + 44);
    last = k + 48;
    if (keyWords > 6) {
      s = Forward(t, s, k + 48);
      s = Forward(t, s, k + 52);
      last = k + 56;
    }
  }
  Store(output, Forward(RijndaelTables.fwdLast, s, last));
}

void CRijndael::DecryptBlock(const std::uint8_t* input, std::uint8_t* output) const {
  const WordTables& t = RijndaelTables.inv;
  const std::uint32_t* k = decKeys;
  State s = Load(input, encKeys + 4 * keyWords + 24);
  if (keyWords > 4) {
    if (keyWords > 6) {
      s = Inverse(t, s, k + 52);
      s = Inverse(t, s, k + 48);
    }
    s = Inverse(t, s, k + 44);
    s = Inverse(t, s, k + 40);
  }
  s = Inverse(t, s, k + 36);
  s = Inverse(t, s, k + 32);
  s = Inverse(t, s, k + 28);
  s = Inverse(t, s, k + 24);
  s = Inverse(t, s, k + 20);
  s = Inverse(t, s, k + 16);
  s = Inverse(t, s, k + 12);
  s = Inverse(t, s, k + 8);
  s = Inverse(t, s, k + 4);
  Store(output, Inverse(RijndaelTables.invLast, s, k));
}

void CRijndael::Wipe() noexcept {
  qx::Wipe(&keyWords, sizeof keyWords);
  qx::Wipe(encKeys, sizeof encKeys);
  qx::Wipe(decKeys, sizeof decKeys);
}

}  // namespace qx
