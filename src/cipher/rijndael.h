// AES (FIPS-197) on single 16-byte blocks, table-driven, with the lookup
// tables built once per process on the first key setup.
#pragma once

#include <cstdint>

namespace qx {

class AES {
 public:
  virtual void MakeKey(const std::uint8_t* key, std::uint32_t keyBits) = 0;
  virtual void EncryptBlock(const std::uint8_t* input, std::uint8_t* output) const = 0;
  virtual void DecryptBlock(const std::uint8_t* input, std::uint8_t* output) const = 0;

 protected:
  // No destructor slot in the table, and nobody deletes through the base.
  ~AES() = default;
};

// Key sizes: the word count (keyBits + 31) / 32 is rounded up to 4, 6 or 8,
// so every bit count gives a full AES-128, -192 or -256 key schedule and
// 16, 24 or 32 key bytes are read. Input and output of the block operations
// may be the same 16 bytes.
class CRijndael final : public AES {
 public:
  CRijndael() = default;
  CRijndael(const CRijndael&) = delete;
  CRijndael& operator=(const CRijndael&) = delete;
  // Not virtual: the base has no destructor slot. Round keys are secrets.
  ~CRijndael() { Wipe(); }

  void MakeKey(const std::uint8_t* key, std::uint32_t keyBits) override;
  // MakeKey for a call that only enciphers: keyWords and encKeys as MakeKey
  // sets them, so EncryptBlock gives the same blocks, but decKeys is left
  // as it was and DecryptBlock must not follow. The inverse schedule is most
  // of a key setup's work.
  void MakeEncryptionKey(const std::uint8_t* key, std::uint32_t keyBits);
  void EncryptBlock(const std::uint8_t* input, std::uint8_t* output) const override;
  void DecryptBlock(const std::uint8_t* input, std::uint8_t* output) const override;

  // Overwrites keyWords and both schedules with zeros.
  void Wipe() noexcept;

  std::uint32_t keyWords;     // Nk: 4, 6 or 8 once a key is set up
  std::uint32_t encKeys[64];  // round key r in words 4r..4r+3
  std::uint32_t decKeys[64];  // equivalent inverse cipher: InvMixColumns of words 4..4Nk+23
};

// The process-wide lookup tables. Word tables hold the four bytes of a
// column from the low byte up; table k is table 0 rotated left by 8k bits.
struct RijndaelTableSet {
  std::uint8_t antilog[256];  // 0x03 to the power i in GF(2^8)
  std::uint8_t log[256];      // inverse of antilog; log[1] = 0
  std::uint8_t sbox[256];
  std::uint8_t invSbox[256];
  std::uint32_t rcon[10];         // x^i in the low byte
  std::uint32_t fwd[4][256];      // 2.S, S, S, 3.S
  std::uint32_t fwdLast[4][256];  // S in the low byte
  std::uint32_t inv[4][256];      // 0e.Si, 09.Si, 0d.Si, 0b.Si
  std::uint32_t invLast[4][256];  // Si in the low byte
};

// Written only by the one-time build; read-only once TablesReady() is true.
extern RijndaelTableSet RijndaelTables;

// Builds RijndaelTables unless already built. Concurrent first callers wait
// for the single build; all of them return with the tables complete.
void EnsureTables();

// True once every table entry is written.
bool TablesReady() noexcept;

}  // namespace qx
