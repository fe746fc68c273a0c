#include "cipher/des_method.h"

#include <cstddef>
#include <cstring>

#include "QXEncodeCli.h"
#include "cipher/des.h"
#include "common/wipe.h"
#include "settings/settings.h"

namespace qx {
namespace {

void Run(int direction, const std::uint8_t* input, std::int32_t length, std::uint8_t* output,
         const std::uint8_t* key, std::int32_t keyLength) {
  if (length <= 0) return;
  std::uint8_t keyBlock[QX_DES_KEY_BYTES];
  std::uint8_t keyStream[8];
  WipeOnExit<decltype(keyBlock)> wipeKeyBlock(keyBlock);
  WipeOnExit<decltype(keyStream)> wipeKeyStream(keyStream);

  std::memcpy(keyBlock, DefaultDesKey, sizeof keyBlock);
  // A negative length from the host counts as none: nothing of key is read.
  const std::int32_t supplied = keyLength <= 0                 ? 0
                                : keyLength < QX_DES_KEY_BYTES ? keyLength
                                                               : QX_DES_KEY_BYTES;
  if (supplied > 0) std::memcpy(keyBlock, key, static_cast<std::size_t>(supplied));

  const std::size_t blocks = static_cast<std::size_t>(length) / 8;
  for (std::size_t i = 0; i < blocks; ++i) {
    DesCryptBlock(keyBlock, input + 8 * i, output + 8 * i, direction);
  }

  const std::size_t rest = static_cast<std::size_t>(length) - 8 * blocks;
  if (rest == 0) return;
  // Enciphered in both directions, so the tail is its own inverse.
  DesCryptBlock(keyBlock, keyBlock, keyStream, DesEncipher);
  const std::size_t at = 8 * blocks;
  for (std::size_t j = 0; j < rest; ++j) {
    output[at + j] = static_cast<std::uint8_t>(input[at + j] ^ keyStream[j]);
  }
}

}  // namespace

void DesEncryptBuffer(const std::uint8_t* input, std::int32_t length, std::uint8_t* output,
                      const std::uint8_t* key, std::int32_t keyLength) {
  Run(DesEncipher, input, length, output, key, keyLength);
}

void DesDecryptBuffer(const std::uint8_t* input, std::int32_t length, std::uint8_t* output,
                      const std::uint8_t* key, std::int32_t keyLength) {
  Run(DesDecipher, input, length, output, key, keyLength);
}

}  // namespace qx
