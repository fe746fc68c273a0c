// The Rijndael lookup tables, computed from GF(2^8) arithmetic (FIPS-197,
// reduction polynomial x^8 + x^4 + x^3 + x + 1) rather than stored, and built
// once per process.
#include <atomic>
#include <mutex>

#include "cipher/rijndael.h"
#include "common/bytes.h"

namespace qx {

RijndaelTableSet RijndaelTables;

namespace {

std::once_flag buildOnce;
std::atomic<bool> tablesReady{false};

std::uint8_t XTime(std::uint8_t a) {
  return static_cast<std::uint8_t>((a << 1) ^ ((a & 0x80) != 0 ? 0x1b : 0x00));
}

std::uint8_t Rotl8(std::uint8_t v, unsigned n) {
  return static_cast<std::uint8_t>((v << n) | (v >> (8 - n)));
}

// Adds logarithms to base 0x03 and looks up the sum, so log and antilog must be filled before the
// first call. Zero has no logarithm and is answered first. For 2 times 3, logs 25 and 1 give 26,
// and antilog[26] is 6.
std::uint32_t Multiply(const RijndaelTableSet& t, std::uint8_t a, std::uint8_t b) {
  if (a == 0 || b == 0) return 0;
  return t.antilog[(t.log[a] + t.log[b]) % 255];
}

// Bytes from the low one up.
std::uint32_t Column(std::uint32_t b0, std::uint32_t b1, std::uint32_t b2, std::uint32_t b3) {
  return b0 | b1 << 8 | b2 << 16 | b3 << 24;
}

void BuildTables() {
  RijndaelTableSet& t = RijndaelTables;

  std::uint8_t a = 1;
  for (unsigned i = 0; i < 256; ++i) {
    t.log[a] = static_cast<std::uint8_t>(i);
    t.antilog[i] = a;
    a = static_cast<std::uint8_t>(a ^ XTime(a));  // times 0x03, a generator
  }
  t.log[1] = 0;  // the loop comes back to 1 at i = 255

  std::uint8_t b = 1;
  for (std::uint32_t& word : t.rcon) {
    word = b;
    b = XTime(b);
  }

  for (unsigned x = 0; x < 256; ++x) {
    // Powers of 0x03 repeat after 255 steps, so the inverse of power n is power 255 - n: for x =
    // 2, 255 - 25 = 230, and antilog[230] is 0x8d.
    const std::uint8_t inverse = x == 0 ? 0 : t.antilog[255 - t.log[x]];
    const std::uint8_t s =
        static_cast<std::uint8_t>(inverse ^ Rotl8(inverse, 1) ^ Rotl8(inverse, 2) ^
                                  Rotl8(inverse, 3) ^ Rotl8(inverse, 4) ^ 0x63);
    t.sbox[x] = s;
    t.invSbox[s] = static_cast<std::uint8_t>(x);
  }

  // Needs its own pass: the loop above fills invSbox in the order of the S-box values, so
  // invSbox[x] is sure to be set only once that loop has ended.
  for (unsigned x = 0; x < 256; ++x) {
    const std::uint8_t s = t.sbox[x];
    const std::uint8_t si = t.invSbox[x];
    const std::uint32_t fwd = Column(Multiply(t, 2, s), s, s, Multiply(t, 3, s));
    const std::uint32_t inv = Column(Multiply(t, 0x0e, si), Multiply(t, 0x09, si),
                                     Multiply(t, 0x0d, si), Multiply(t, 0x0b, si));
    // For x = 0, s is 0x63 and fwd is 0xa56363c6, so fwd[1][0] becomes 0x6363c6a5.
    for (unsigned k = 0; k < 4; ++k) {
      t.fwd[k][x] = Rotl32(fwd, 8 * k);
      t.fwdLast[k][x] = Rotl32(s, 8 * k);
      t.inv[k][x] = Rotl32(inv, 8 * k);
      t.invLast[k][x] = Rotl32(si, 8 * k);
    }
  }

  // Has to stay last: a thread whose acquire load reads true then also sees the table writes made
  // before this store.
  tablesReady.store(true, std::memory_order_release);
}

}  // namespace

void EnsureTables() {
  if (tablesReady.load(std::memory_order_acquire)) return;
  std::call_once(buildOnce, BuildTables);
}

bool TablesReady() noexcept { return tablesReady.load(std::memory_order_acquire); }

}  // namespace qx
