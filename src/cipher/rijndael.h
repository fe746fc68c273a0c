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

class CRijndael final : public AES {
 public:
  void MakeKey(const std::uint8_t* key, std::uint32_t keyBits) override;
  void EncryptBlock(const std::uint8_t* input, std::uint8_t* output) const override;
  void DecryptBlock(const std::uint8_t* input, std::uint8_t* output) const override;

  // Round keys are secrets of the caller.
  void Wipe() noexcept;

  std::uint32_t keyWords;
  std::uint32_t encKeys[64];
  std::uint32_t decKeys[64];
};

// True once the process-wide tables are complete.
bool TablesReady();

}  // namespace qx
