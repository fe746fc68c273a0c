#include "hs/hs_encoder.h"

#include <cstring>

#include "common/bytes.h"
#include "common/wipe.h"

namespace qx {
namespace {

constexpr int PWords = 18;

// T_k[i] is word 17 + 256k + i: each table starts one word before its S-box,
// and the least significant byte picks from the first table. The four are
// held as base pointers; on x86-64 they are hidden from the optimiser, which
// would fold them back into one base and add each offset to its index, on
// the rounds' dependency chain (the key setup then runs about a tenth
// slower, bench_hs). The 32-bit target has no registers to spare for them.
struct Tables {
  const std::uint32_t* t0;
  const std::uint32_t* t1;
  const std::uint32_t* t2;
  const std::uint32_t* t3;
};

inline Tables TablesOf(const std::uint32_t* s) noexcept {
  Tables t = {s + 17, s + 273, s + 529, s + 785};
#if defined(__GNUC__) && defined(__x86_64__)
  __asm__("" : "+r"(t.t0), "+r"(t.t1), "+r"(t.t2), "+r"(t.t3));
#endif
  return t;
}

inline std::uint32_t Mix(const Tables& t, std::uint32_t x) noexcept {
  return ((t.t0[x & 0xFFu] + t.t1[(x >> 8) & 0xFFu]) ^ t.t2[(x >> 16) & 0xFFu]) + t.t3[x >> 24];
}

// The right half takes F's output rather than F's input, which is what makes
// the function one-way. (l, r) in, (first, second) out.
inline void Block(const std::uint32_t* s, std::uint32_t& l, std::uint32_t& r) noexcept {
  const Tables t = TablesOf(s);
  std::uint32_t left = l;
  std::uint32_t right = r;
  // Fully unrolled, the key setup runs about a tenth faster (bench_hs).
#pragma GCC unroll 8
  for (int round = 0; round < 16; round += 2) {
    const std::uint32_t t0 = Mix(t, s[round] ^ left);
    left = right ^ t0;
    const std::uint32_t t1 = Mix(t, s[round + 1] ^ left);
    left = t0 ^ t1;
    right = t1;
  }
  l = s[17] ^ right;
  r = s[16] ^ left;
}

inline void PutThreeDigits(char* out, std::uint8_t v) noexcept {
  out[0] = static_cast<char>('0' + v / 100);
  out[1] = static_cast<char>('0' + v / 10 % 10);
  out[2] = static_cast<char>('0' + v % 10);
}

}  // namespace

void HsSetKey(HsSchedule& schedule, std::uint32_t first, std::uint32_t second) noexcept {
  std::uint32_t* s = schedule.words;
  std::memcpy(s + PWords, HsInitialTables + PWords,
              sizeof(std::uint32_t) * (HsStateWords - PWords));
  for (int i = 0; i < PWords; i += 2) {
    s[i] = HsInitialTables[i] ^ first;
    s[i + 1] = HsInitialTables[i + 1] ^ second;
  }
  // P and the S-boxes are contiguous, so one pass fills them in order; each
  // block reads the state as the blocks before it left it.
  std::uint32_t l = 0;
  std::uint32_t r = 0;
  for (int i = 0; i < HsStateWords; i += 2) {
    Block(s, l, r);
    s[i] = l;
    s[i + 1] = r;
  }
  Wipe(&l, sizeof l);
  Wipe(&r, sizeof r);
}

void HsEncodePassword(const HsSchedule& schedule, const char* password, char* output) noexcept {
  std::uint8_t w[8];
  WipeOnExit<decltype(w)> wipeW(w);
  std::memset(w, ' ', sizeof w);
  for (std::size_t j = 0; j < sizeof w && password[j] != '\0'; ++j) {
    w[j] = static_cast<std::uint8_t>(password[j]);
  }

  std::uint32_t halves[2] = {Load32Le(w), Load32Le(w + 4)};
  WipeOnExit<decltype(halves)> wipeHalves(halves);
  Block(schedule.words, halves[0], halves[1]);

  std::uint8_t o[8];
  WipeOnExit<decltype(o)> wipeO(o);
  Store32Le(o, halves[0]);
  Store32Le(o + 4, halves[1]);
  for (int j = 0; j < 8; ++j) PutThreeDigits(output + 3 * j, o[j]);
  output[QX_HS_FORM_BYTES - 1] = '\0';
}

void HsConvert(std::uint32_t first, std::uint32_t second, const char* password,
               char* output) noexcept {
  HsSchedule schedule;
  WipeOnExit<HsSchedule> wipe(schedule);
  HsSetKey(schedule, first, second);
  HsEncodePassword(schedule, password, output);
}

std::uint32_t HsMix(const HsSchedule& schedule, std::uint32_t x) noexcept {
  return Mix(TablesOf(schedule.words), x);
}

void HsBlock(const HsSchedule& schedule, std::uint32_t left, std::uint32_t right,
             std::uint32_t& first, std::uint32_t& second) noexcept {
  Block(schedule.words, left, right);
  first = left;
  second = right;
}

}  // namespace qx
