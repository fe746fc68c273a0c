// The jobs of our methods composed from OpenSSL's libcrypto, as a user of
// that library would write them: ciphers fetched and bound to a context
// once, padding switched off once in the provider's context, only the key
// (and the IV) given per call. The
// reference tests prove each equal to our call; the benchmarks time the
// same functions beside it, so what is timed is what is proven.
#pragma once

#include <openssl/blowfish.h>
#include <openssl/core_names.h>
#include <openssl/des.h>
#include <openssl/evp.h>
#include <openssl/md5.h>
#include <openssl/params.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "settings/settings.h"

namespace qxref {

// Method 1: DefaultDesKey overlaid with the key, whole blocks in ECB, and a
// tail XORed with the key block enciphered under itself.
inline void DesMethod(const unsigned char* in, std::size_t n, unsigned char* out,
                      const unsigned char* key, std::size_t keyLength, bool encrypt) {
  DES_cblock keyBlock;
  std::memcpy(keyBlock, qx::DefaultDesKey, 8);
  std::memcpy(keyBlock, key, std::min<std::size_t>(keyLength, 8));
  // Unchecked: parity is not enforced and weak keys are accepted, as ours.
  DES_key_schedule schedule;
  DES_set_key_unchecked(&keyBlock, &schedule);
  const std::size_t whole = n / 8 * 8;
  DES_cblock block;
  for (std::size_t at = 0; at < whole; at += 8) {
    std::memcpy(block, in + at, 8);
    DES_ecb_encrypt(&block, &block, &schedule, encrypt ? DES_ENCRYPT : DES_DECRYPT);
    std::memcpy(out + at, block, 8);
  }
  if (whole < n) {
    DES_ecb_encrypt(&keyBlock, &block, &schedule, DES_ENCRYPT);
    for (std::size_t i = whole; i < n; ++i) {
      out[i] = static_cast<unsigned char>(in[i] ^ block[i - whole]);
    }
  }
}

// MD5 through the low-level context with its chaining value (and bit count)
// put in place after MD5_Init.
inline void Md5From(const std::uint32_t initial[4], const unsigned char* in, std::size_t n,
                    unsigned char out[16], std::uint32_t countLow = 0,
                    std::uint32_t countHigh = 0) {
  MD5_CTX context;
  MD5_Init(&context);
  context.A = initial[0];
  context.B = initial[1];
  context.C = initial[2];
  context.D = initial[3];
  context.Nl = countLow;
  context.Nh = countHigh;
  MD5_Update(&context, in, n);
  MD5_Final(out, &context);
}

// Method 2.
inline void DigestMethod(const unsigned char* in, std::size_t n, unsigned char out[16]) {
  Md5From(qx::DigestInitialState, in, n, out);
}

// Method 4 and the text forms: EVP_EncodeBlock writes the same padded text
// and NUL.
inline int Base64Encode(const unsigned char* in, int n, unsigned char* out) {
  return EVP_EncodeBlock(out, in, n);
}

// EVP_DecodeBlock counts three bytes for every group, padding included, and
// writes no NUL; the count is fixed up for the "=" at the end. Strict: it
// refuses characters outside the alphabet (-1), so it stands for our decoder
// on well-formed text only.
inline int Base64Decode(const unsigned char* in, int n, unsigned char* out) {
  int count = EVP_DecodeBlock(out, in, n);
  if (count < 0) return -1;
  if (n >= 1 && in[n - 1] == '=') --count;
  if (n >= 2 && in[n - 2] == '=') --count;
  out[count] = 0;
  return count;
}

// One cipher fetched once and bound to its own context, padding off; each
// call gives only the key (and IV).
class EvpCipher {
 public:
  EvpCipher(const char* name, bool encrypt)
      : cipher_(EVP_CIPHER_fetch(nullptr, name, nullptr)), ctx_(EVP_CIPHER_CTX_new()) {
    ok_ = cipher_ != nullptr && ctx_ != nullptr &&
          EVP_CipherInit_ex2(ctx_, cipher_, nullptr, nullptr, encrypt ? 1 : 0, nullptr) == 1 &&
          PaddingOff();
  }
  ~EvpCipher() {
    EVP_CIPHER_CTX_free(ctx_);
    EVP_CIPHER_free(cipher_);
  }
  EvpCipher(const EvpCipher&) = delete;
  EvpCipher& operator=(const EvpCipher&) = delete;

  bool Ok() const { return ok_; }

  // Set once, in the provider's own context, where re-keying leaves it.
  // EVP_CIPHER_CTX_set_padding would also mark the EVP context, which then
  // sets it again on every key setup (about 45 ns of a 16-byte call).
  bool PaddingOff() {
    unsigned int padding = 0;
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_uint(OSSL_CIPHER_PARAM_PADDING, &padding),
                                 OSSL_PARAM_construct_end()};
    return EVP_CIPHER_CTX_set_params(ctx_, params) == 1;
  }

  // The direction stays as bound (-1).
  bool Key(const unsigned char* key, const unsigned char* iv = nullptr) {
    return EVP_CipherInit_ex2(ctx_, nullptr, key, iv, -1, nullptr) == 1;
  }

  // Whole blocks only; returns the bytes written.
  int Update(unsigned char* out, const unsigned char* in, int n) {
    int written = 0;
    if (EVP_CipherUpdate(ctx_, out, &written, in, n) != 1) return -1;
    return written;
  }

 private:
  EVP_CIPHER* cipher_;
  EVP_CIPHER_CTX* ctx_;
  bool ok_ = false;
};

// The stretch, digest and mask of method 6: the 16-byte digest (also the
// IV) and the 32-byte AES key the key gives.
inline void KeyedCbcKey(const unsigned char* key, int keyLength, unsigned char digest[16],
                        unsigned char aesKey[32]) {
  if (keyLength >= 32) {
    DigestMethod(key, static_cast<std::size_t>(keyLength), digest);
  } else {
    const std::size_t k = std::strlen(reinterpret_cast<const char*>(key));
    if (k >= 32) {
      DigestMethod(key, k, digest);
    } else {
      unsigned char stretched[32];
      std::memcpy(stretched, key, k);
      for (std::size_t t = 0; k + t < 32; ++t) {
        const unsigned c = k == 0 ? 0u : key[t % k];
        stretched[k + t] = qx::StretchAlphabet[c % 28];
      }
      DigestMethod(stretched, 32, digest);
    }
  }
  for (int i = 0; i < 32; ++i) {
    aesKey[i] = static_cast<unsigned char>(digest[i % 16] ^ qx::KeyMask[i]);
  }
}

// Methods 3 and 6 on AES-256 through EVP.
class EvpAes {
 public:
  bool Ok() const { return ecbEncrypt_.Ok() && ecbDecrypt_.Ok() && cbcEncrypt_.Ok(); }

  // Method 3 under a key whose 32-byte key buffer holds no zero byte (a text
  // key, or 32 bytes none zero), which gives AES-256: whole blocks in ECB,
  // and a tail XORed with the encipherment of the first 16 key-buffer bytes.
  // Returns false if the key buffer holds a zero byte.
  bool Method3(const unsigned char* in, int n, unsigned char* out, const unsigned char* key,
               int keyLength, bool encrypt) {
    unsigned char keyBuffer[32];
    std::memcpy(keyBuffer, qx::DefaultAesKey, 32);
    std::memcpy(keyBuffer, key, static_cast<std::size_t>(std::clamp(keyLength, 0, 32)));
    if (std::memchr(keyBuffer, 0, 32) != nullptr) return false;
    const int whole = n / 16 * 16;
    const bool tail = whole < n;
    // The keystream block is an encipherment in both directions.
    if (encrypt || tail) ecbEncrypt_.Key(keyBuffer);
    if (whole > 0) {
      EvpCipher& blocks = encrypt ? ecbEncrypt_ : ecbDecrypt_;
      if (!encrypt) blocks.Key(keyBuffer);
      blocks.Update(out, in, whole);
    }
    if (tail) {
      unsigned char stream[16];
      ecbEncrypt_.Update(stream, keyBuffer, 16);
      for (int i = whole; i < n; ++i)
        out[i] = static_cast<unsigned char>(in[i] ^ stream[i - whole]);
    }
    return true;
  }

  // Method 6 encoding: the key's digest and AES key, CBC with the digest as
  // IV over the plaintext zero-extended to 16 bytes, the tail XORed with the
  // encipherment of the last ciphertext block, and Base64. work holds
  // max(n, 16) bytes. Returns the text length.
  int Method6(const unsigned char* in, int n, const unsigned char* key, int keyLength,
              unsigned char* work, unsigned char* out) {
    unsigned char digest[16];
    unsigned char aesKey[32];
    KeyedCbcKey(key, keyLength, digest, aesKey);
    const int padded = std::max(n, 16);
    std::memcpy(work, in, static_cast<std::size_t>(n));
    if (n < 16) std::memset(work + n, 0, static_cast<std::size_t>(16 - n));
    const int whole = padded / 16 * 16;
    cbcEncrypt_.Key(aesKey, digest);
    cbcEncrypt_.Update(work, work, whole);
    if (whole < padded) {
      // Enciphering a zero block continues the chain: E(last block).
      static const unsigned char Zero[16] = {};
      unsigned char stream[16];
      cbcEncrypt_.Update(stream, Zero, 16);
      for (int i = whole; i < padded; ++i) {
        work[i] = static_cast<unsigned char>(work[i] ^ stream[i - whole]);
      }
    }
    return Base64Encode(work, padded, out);
  }

 private:
  EvpCipher ecbEncrypt_{"AES-256-ECB", true};
  EvpCipher ecbDecrypt_{"AES-256-ECB", false};
  EvpCipher cbcEncrypt_{"AES-256-CBC", true};
};

// The Hs job done by textbook Blowfish: its key schedule for the 8-byte key
// the pair stands for (each word most significant byte first), one block,
// and the 24 digits. Blowfish gives other digits than the Hs function, so
// this composition is timed but cannot be proven equal; the reference tests
// prove the tables it starts from.
inline void HsJob(std::uint32_t first, std::uint32_t second, const char* password, char out[25]) {
  const unsigned char keyBytes[8] = {
      static_cast<unsigned char>(first >> 24),  static_cast<unsigned char>(first >> 16),
      static_cast<unsigned char>(first >> 8),   static_cast<unsigned char>(first),
      static_cast<unsigned char>(second >> 24), static_cast<unsigned char>(second >> 16),
      static_cast<unsigned char>(second >> 8),  static_cast<unsigned char>(second)};
  BF_KEY schedule;
  BF_set_key(&schedule, 8, keyBytes);
  unsigned char block[8];
  std::memset(block, ' ', 8);
  for (std::size_t j = 0; j < 8 && password[j] != '\0'; ++j) {
    block[j] = static_cast<unsigned char>(password[j]);
  }
  BF_ecb_encrypt(block, block, &schedule, BF_ENCRYPT);
  for (int j = 0; j < 8; ++j) std::snprintf(out + 3 * j, 4, "%03u", block[j]);
}

}  // namespace qxref
