// The jobs of our methods composed from libcrypto, for the comparisons.
// Each does the same work as one of our calls: the same key setup per call,
// the same tail handling and the same Base64 size. Contexts and fetched
// ciphers are made once and reused, as a careful libcrypto user would.
#pragma once

#include <openssl/blowfish.h>
#include <openssl/des.h>
#include <openssl/evp.h>
#include <openssl/md5.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "settings/settings.h"

namespace qxbench {

// Method 1: DefaultDesKey overlaid with the key, whole blocks in ECB, and a
// tail XORed with the key block enciphered under itself.
inline void DesJob(const unsigned char* in, std::size_t n, unsigned char* out,
                   const unsigned char* key, std::size_t keyLength) {
  DES_cblock keyBlock;
  std::memcpy(keyBlock, qx::DefaultDesKey, 8);
  std::memcpy(keyBlock, key, std::min<std::size_t>(keyLength, 8));
  DES_key_schedule schedule;
  DES_set_key_unchecked(&keyBlock, &schedule);
  const std::size_t whole = n / 8 * 8;
  DES_cblock block;
  for (std::size_t at = 0; at < whole; at += 8) {
    std::memcpy(block, in + at, 8);
    DES_ecb_encrypt(&block, &block, &schedule, DES_ENCRYPT);
    std::memcpy(out + at, block, 8);
  }
  if (whole < n) {
    DES_ecb_encrypt(&keyBlock, &block, &schedule, DES_ENCRYPT);
    for (std::size_t i = whole; i < n; ++i) {
      out[i] = static_cast<unsigned char>(in[i] ^ block[i - whole]);
    }
  }
}

// Method 2: MD5 from DigestInitialState, through the low-level context.
inline void DigestJob(const unsigned char* in, std::size_t n, unsigned char out[16]) {
  MD5_CTX context;
  MD5_Init(&context);
  context.A = qx::DigestInitialState[0];
  context.B = qx::DigestInitialState[1];
  context.C = qx::DigestInitialState[2];
  context.D = qx::DigestInitialState[3];
  MD5_Update(&context, in, n);
  MD5_Final(out, &context);
}

// AES-256 in ECB and CBC through EVP, fetched once.
class EvpAes {
 public:
  EvpAes()
      : ecb_(EVP_CIPHER_fetch(nullptr, "AES-256-ECB", nullptr)),
        cbc_(EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr)),
        ctx_(EVP_CIPHER_CTX_new()) {}
  ~EvpAes() {
    EVP_CIPHER_CTX_free(ctx_);
    EVP_CIPHER_free(cbc_);
    EVP_CIPHER_free(ecb_);
  }
  EvpAes(const EvpAes&) = delete;
  EvpAes& operator=(const EvpAes&) = delete;

  // Method 3 (its key buffer gives AES-256 for keys without a zero byte):
  // whole blocks in ECB, and a tail XORed with the encipherment of the
  // first 16 key-buffer bytes.
  void Method3(const unsigned char* in, int n, unsigned char* out, const unsigned char* key,
               int keyLength, bool encrypt) {
    unsigned char keyBuffer[32];
    std::memcpy(keyBuffer, qx::DefaultAesKey, 32);
    std::memcpy(keyBuffer, key, static_cast<std::size_t>(std::min(keyLength, 32)));
    int written = 0;
    EVP_CipherInit_ex(ctx_, ecb_, nullptr, keyBuffer, nullptr, encrypt ? 1 : 0);
    EVP_CIPHER_CTX_set_padding(ctx_, 0);
    const int whole = n / 16 * 16;
    if (whole > 0) EVP_CipherUpdate(ctx_, out, &written, in, whole);
    if (whole < n) {
      unsigned char stream[16];
      // The keystream block is an encipherment in both directions.
      if (!encrypt) EVP_CipherInit_ex(ctx_, ecb_, nullptr, keyBuffer, nullptr, 1);
      EVP_CipherUpdate(ctx_, stream, &written, keyBuffer, 16);
      for (int i = whole; i < n; ++i)
        out[i] = static_cast<unsigned char>(in[i] ^ stream[i - whole]);
    }
  }

  // Method 6 encoding under a short text key: stretch, digest, mask, CBC
  // with the digest as IV over the plaintext zero-extended to 16 bytes, the
  // tail, and Base64. work holds max(n, 16) bytes. Returns the text length.
  int Method6(const unsigned char* in, int n, const char* key, unsigned char* work,
              unsigned char* out) {
    unsigned char digest[16];
    unsigned char aesKey[32];
    DeriveKey(key, digest, aesKey);
    const int padded = std::max(n, 16);
    std::memset(work, 0, static_cast<std::size_t>(padded));
    std::memcpy(work, in, static_cast<std::size_t>(n));
    int written = 0;
    const int whole = padded / 16 * 16;
    EVP_EncryptInit_ex(ctx_, cbc_, nullptr, aesKey, digest);
    EVP_CIPHER_CTX_set_padding(ctx_, 0);
    EVP_EncryptUpdate(ctx_, work, &written, work, whole);
    if (whole < padded) {
      unsigned char stream[16];
      EVP_EncryptInit_ex(ctx_, ecb_, nullptr, aesKey, nullptr);
      EVP_EncryptUpdate(ctx_, stream, &written, work + whole - 16, 16);
      for (int i = whole; i < padded; ++i)
        work[i] = static_cast<unsigned char>(work[i] ^ stream[i - whole]);
    }
    return EVP_EncodeBlock(out, work, padded);
  }

 private:
  static void DeriveKey(const char* key, unsigned char digest[16], unsigned char aesKey[32]) {
    const std::size_t k = std::strlen(key);
    unsigned char stretched[32] = {};
    if (k < 32) {
      std::memcpy(stretched, key, k);
      for (std::size_t t = 0; k + t < 32; ++t) {
        const unsigned c = k == 0 ? 0u : static_cast<unsigned char>(key[t % k]);
        stretched[k + t] = qx::StretchAlphabet[c % 28];
      }
    }
    DigestJob(stretched, 32, digest);
    for (int i = 0; i < 32; ++i) {
      aesKey[i] = static_cast<unsigned char>(digest[i % 16] ^ qx::KeyMask[i]);
    }
  }

  EVP_CIPHER* ecb_;
  EVP_CIPHER* cbc_;
  EVP_CIPHER_CTX* ctx_;
};

// The Hs job: Blowfish's key schedule for the 8-byte key the pair stands for
// (each word most significant byte first), one block, and the 24 digits.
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

}  // namespace qxbench
