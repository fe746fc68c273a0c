#include "cipher/cbc.h"

#include <cstring>

#include "cipher/rijndael.h"
#include "common/wipe.h"

namespace qx {
namespace {

using Block = std::uint8_t[AesBlockBytes];

void XorBlock(std::uint8_t* block, const std::uint8_t* with) {
  for (std::size_t i = 0; i < AesBlockBytes; ++i) {
    block[i] = static_cast<std::uint8_t>(block[i] ^ with[i]);
  }
}

std::size_t WholeBytes(std::int32_t length) {
  return length <= 0 ? 0 : static_cast<std::size_t>(length) / AesBlockBytes * AesBlockBytes;
}

// The residual tail, the same in both directions.
void XorTail(const CRijndael& cipher, Block& chain, const std::uint8_t* input, std::int32_t length,
             std::uint8_t* output) {
  const std::size_t at = WholeBytes(length);
  if (length <= 0 || at == static_cast<std::size_t>(length)) return;
  cipher.EncryptBlock(chain, chain);
  for (std::size_t j = 0; at + j < static_cast<std::size_t>(length); ++j) {
    output[at + j] = static_cast<std::uint8_t>(input[at + j] ^ chain[j]);
  }
}

}  // namespace

void CbcEncrypt(const std::uint8_t* input, std::int32_t length, std::uint8_t* output,
                const std::uint8_t key[Aes256KeyBytes], const std::uint8_t iv[AesBlockBytes]) {
  CRijndael cipher;
  cipher.MakeEncryptionKey(key, 256);
  Block chain;
  WipeOnExit<Block> wipeChain(chain);
  std::memcpy(chain, iv, AesBlockBytes);
  const std::size_t whole = WholeBytes(length);
  for (std::size_t at = 0; at < whole; at += AesBlockBytes) {
    XorBlock(chain, input + at);
    cipher.EncryptBlock(chain, chain);
    std::memcpy(output + at, chain, AesBlockBytes);
  }
  XorTail(cipher, chain, input, length, output);
}

void CbcDecrypt(const std::uint8_t* input, std::int32_t length, std::uint8_t* output,
                const std::uint8_t key[Aes256KeyBytes], const std::uint8_t iv[AesBlockBytes]) {
  CRijndael cipher;
  cipher.MakeKey(key, 256);
  Block chain;
  Block saved;
  WipeOnExit<Block> wipeChain(chain);
  WipeOnExit<Block> wipeSaved(saved);
  std::memcpy(chain, iv, AesBlockBytes);
  const std::size_t whole = WholeBytes(length);
  for (std::size_t at = 0; at < whole; at += AesBlockBytes) {
    // The copy keeps the ciphertext block when output is input.
    std::memcpy(saved, input + at, AesBlockBytes);
    cipher.DecryptBlock(saved, output + at);
    XorBlock(output + at, chain);
    std::memcpy(chain, saved, AesBlockBytes);
  }
  XorTail(cipher, chain, input, length, output);
}

}  // namespace qx
