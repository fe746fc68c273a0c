#include "cipher/aes_method.h"

#include <cstring>

#include "QXEncodeCli.h"
#include "cipher/rijndael.h"
#include "common/wipe.h"
#include "settings/settings.h"

namespace qx {
namespace {

enum class Direction { Encrypt, Decrypt };

void Run(Direction direction, const std::uint8_t* input, std::int32_t length, std::uint8_t* output,
         const std::uint8_t* key, std::int32_t keyLength) {
  // DefaultAesKey overlaid with the caller's bytes; byte 32 stays zero so the
  // key size below is found within the buffer.
  std::uint8_t keyBuffer[QX_AES_KEY_BYTES + 1];
  WipeOnExit<decltype(keyBuffer)> wipeKey(keyBuffer);
  std::memcpy(keyBuffer, DefaultAesKey, QX_AES_KEY_BYTES);
  keyBuffer[QX_AES_KEY_BYTES] = 0;
  const std::int32_t supplied = keyLength <= 0                 ? 0
                                : keyLength < QX_AES_KEY_BYTES ? keyLength
                                                               : QX_AES_KEY_BYTES;
  if (supplied > 0) std::memcpy(keyBuffer, key, static_cast<std::size_t>(supplied));

  std::uint32_t z = 0;
  while (keyBuffer[z] != 0) ++z;

  const std::int32_t whole = length <= 0 ? 0 : length / 16;
  CRijndael cipher;
  // Enciphering, and the keystream tail in both directions, need no inverse
  // schedule.
  if (direction == Direction::Decrypt && whole > 0) {
    cipher.MakeKey(keyBuffer, 8 * z);
  } else {
    cipher.MakeEncryptionKey(keyBuffer, 8 * z);
  }

  for (std::int32_t i = 0; i < whole; ++i) {
    const std::size_t at = 16 * static_cast<std::size_t>(i);
    if (direction == Direction::Encrypt) {
      cipher.EncryptBlock(input + at, output + at);
    } else {
      cipher.DecryptBlock(input + at, output + at);
    }
  }

  const std::int32_t rest = length - 16 * whole;
  if (rest > 0) {
    // The same keystream block in both directions: the first 16 key-buffer
    // bytes enciphered under the key.
    cipher.EncryptBlock(keyBuffer, keyBuffer);
    const std::size_t at = 16 * static_cast<std::size_t>(whole);
    for (std::size_t i = 0; i < static_cast<std::size_t>(rest); ++i) {
      output[at + i] = static_cast<std::uint8_t>(input[at + i] ^ keyBuffer[i]);
    }
  }
}

}  // namespace

void AesEncryptBuffer(const std::uint8_t* input, std::int32_t length, std::uint8_t* output,
                      const std::uint8_t* key, std::int32_t keyLength) {
  Run(Direction::Encrypt, input, length, output, key, keyLength);
}

void AesDecryptBuffer(const std::uint8_t* input, std::int32_t length, std::uint8_t* output,
                      const std::uint8_t* key, std::int32_t keyLength) {
  Run(Direction::Decrypt, input, length, output, key, keyLength);
}

}  // namespace qx
