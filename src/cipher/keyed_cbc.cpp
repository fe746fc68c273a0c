#include "cipher/keyed_cbc.h"

#include <cstring>

#include "QXEncodeCli.h"
#include "cipher/cbc.h"
#include "codec/base64.h"
#include "common/scratch.h"
#include "common/wipe.h"
#include "digest/digest.h"
#include "settings/settings.h"

namespace qx {
namespace {

// The digest serves twice: masked as the AES key, and as it is as the IV.
struct DerivedKey {
  std::uint8_t digest[QX_DIGEST_BYTES];
  std::uint8_t aesKey[Aes256KeyBytes];
};
static_assert(QX_DIGEST_BYTES == AesBlockBytes, "the digest serves as the IV");

void DeriveKey(const std::uint8_t* key, std::int32_t keyLength, DerivedKey& derived) {
  if (keyLength >= QX_KEYED_CBC_KEY_BYTES) {
    ComputeDigest(derived.digest, key, static_cast<std::uint32_t>(keyLength));
  } else {
    const std::size_t k = std::strlen(reinterpret_cast<const char*>(key));
    if (k >= QX_KEYED_CBC_KEY_BYTES) {
      // A long text is digested whole, as a counted key would be; dropping
      // it would put every such key on one constant AES key.
      ComputeDigest(derived.digest, key, static_cast<std::uint32_t>(k));
    } else {
      std::uint8_t stretched[33];
      WipeOnExit<decltype(stretched)> wipeStretched(stretched);
      StretchKey(key, k, stretched);
      ComputeDigest(derived.digest, stretched, 32);
    }
  }
  MaskKey(derived.digest, derived.aesKey);
}

}  // namespace

void StretchKey(const std::uint8_t* key, std::size_t k, std::uint8_t stretched[33]) {
  stretched[32] = 0;
  if (k >= 32) {
    std::memset(stretched, 0, 32);
    return;
  }
  if (k == 0) {
    std::memset(stretched, StretchAlphabet[0], 32);
    return;
  }
  std::memcpy(stretched, key, k);
  // The appended characters repeat with period k: map the first k (or as
  // many as fit), then copy each from k places back.
  const std::size_t mapped = k < 32 - k ? k : 32 - k;
  for (std::size_t t = 0; t < mapped; ++t) stretched[k + t] = StretchAlphabet[key[t] % 28u];
  for (std::size_t at = k + mapped; at < 32; ++at) stretched[at] = stretched[at - k];
}

void MaskKey(const std::uint8_t digest[16], std::uint8_t aesKey[32]) {
  // Eight bytes at a time: byte order does not matter to an XOR.
  std::uint64_t d[2];
  std::memcpy(d, digest, 16);
  for (int i = 0; i < 4; ++i) {
    std::uint64_t m;
    std::memcpy(&m, KeyMask + 8 * i, 8);
    m ^= d[i % 2];
    std::memcpy(aesKey + 8 * i, &m, 8);
  }
}

std::int32_t KeyedCbcEncode(const std::uint8_t* input, std::int32_t length, std::uint8_t* output,
                            const std::uint8_t* key, std::int32_t keyLength) {
  if (input == nullptr || input[0] == 0) return 0;
  const std::int32_t copied = length > 0 ? length : 0;
  const std::int32_t padded = copied >= KeyedCbcLeastPlaintext ? copied : KeyedCbcLeastPlaintext;
  // Zero-filled, so a short plaintext is extended with zero bytes to 16.
  ScratchBuffer work(static_cast<std::size_t>(padded) + 1);
  if (work.data() == nullptr) return -1;
  std::memcpy(work.data(), input, static_cast<std::size_t>(copied));

  DerivedKey derived;
  WipeOnExit<DerivedKey> wipeDerived(derived);
  DeriveKey(key, keyLength, derived);
  CbcEncrypt(work.data(), padded, work.data(), derived.aesKey, derived.digest);
  return Base64Encode(work.data(), padded, output);
}

std::int32_t KeyedCbcDecode(const std::uint8_t* input, std::int32_t length, std::uint8_t* output,
                            const std::uint8_t* key, std::int32_t keyLength) {
  if (input == nullptr || input[0] == 0) return 0;
  const std::int32_t copied = length > 0 ? length : 0;
  ScratchBuffer work(static_cast<std::size_t>(copied) + 1);
  if (work.data() == nullptr) return -1;
  std::memcpy(work.data(), input, static_cast<std::size_t>(copied));

  // The key is derived before the output is written: it may lie there.
  DerivedKey derived;
  WipeOnExit<DerivedKey> wipeDerived(derived);
  DeriveKey(key, keyLength, derived);
  const std::int32_t d = Base64Decode(work.data(), length, output);
  if (d < 0) return -1;
  // In place: CbcDecrypt keeps each ciphertext block before overwriting it.
  CbcDecrypt(output, d, output, derived.aesKey, derived.digest);

  std::int32_t count = 0;
  while (count < d && output[count] != 0) ++count;
  return count;
}

}  // namespace qx
