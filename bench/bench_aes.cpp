// Method 3 beside the same work composed from OpenSSL's EVP AES-256-ECB:
// per call on short inputs (key setup included) and throughput on 1 MiB.
// Method 6 per call beside OpenSSL's MD5 (from the same initial state),
// AES-256-CBC and Base64 doing its work.
// Run with OPENSSL_ia32cap="~0x200000200000000" to compare with OpenSSL's
// code without the AES instructions.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/md5.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "QXEncodeCli.h"
#include "settings/settings.h"

namespace {

// 32 key bytes without a zero byte: method 3 then uses them as they are.
const std::uint8_t Key[32] = {0x60, 0x3d, 0xeb, 0x10, 0x15, 0xca, 0x71, 0xbe, 0x2b, 0x73, 0xae,
                              0xf0, 0x85, 0x7d, 0x77, 0x81, 0x1f, 0x35, 0x2c, 0x07, 0x3b, 0x61,
                              0x08, 0xd7, 0x2d, 0x98, 0x10, 0xa3, 0x09, 0x14, 0xdf, 0xf4};

const char* KeyText() { return reinterpret_cast<const char*>(Key); }

std::vector<char> Input(std::size_t n) {
  std::vector<char> in(n);
  for (std::size_t i = 0; i < n; ++i) in[i] = static_cast<char>(i * 131 + 7);
  return in;
}

// The same work as one method-3 call: key setup, whole blocks in ECB, and a
// tail XORed with the encipherment of the first 16 key bytes.
class OpenSslMethod3 {
 public:
  OpenSslMethod3()
      : cipher_(EVP_CIPHER_fetch(nullptr, "AES-256-ECB", nullptr)), ctx_(EVP_CIPHER_CTX_new()) {}
  ~OpenSslMethod3() {
    EVP_CIPHER_CTX_free(ctx_);
    EVP_CIPHER_free(cipher_);
  }
  OpenSslMethod3(const OpenSslMethod3&) = delete;
  OpenSslMethod3& operator=(const OpenSslMethod3&) = delete;

  void Run(const unsigned char* in, int n, unsigned char* out) {
    int written = 0;
    EVP_EncryptInit_ex(ctx_, cipher_, nullptr, Key, nullptr);
    EVP_CIPHER_CTX_set_padding(ctx_, 0);
    const int whole = n / 16 * 16;
    if (whole > 0) EVP_EncryptUpdate(ctx_, out, &written, in, whole);
    if (whole < n) {
      unsigned char stream[16];
      EVP_EncryptUpdate(ctx_, stream, &written, Key, 16);
      for (int i = whole; i < n; ++i)
        out[i] = static_cast<unsigned char>(in[i] ^ stream[i - whole]);
    }
  }

 private:
  EVP_CIPHER* cipher_;
  EVP_CIPHER_CTX* ctx_;
};

void Method3(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const std::vector<char> in = Input(n);
  std::vector<char> out(n);
  for (auto _ : state) {
    benchmark::DoNotOptimize(QXEncode(MethodAes, in.data(), static_cast<std::int32_t>(n),
                                      out.data(), static_cast<std::int32_t>(n), KeyText(), 32));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(n));
}

void OpenSslEcb(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const std::vector<char> in = Input(n);
  std::vector<unsigned char> out(n);
  OpenSslMethod3 openssl;
  for (auto _ : state) {
    openssl.Run(reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(n), out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(n));
}

// One method-6 encoding of a plaintext of 16 bytes or more under a short text
// key: stretch, digest, mask, CBC with the digest as IV, tail, Base64.
class OpenSslMethod6 {
 public:
  OpenSslMethod6()
      : cbc_(EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr)),
        ecb_(EVP_CIPHER_fetch(nullptr, "AES-256-ECB", nullptr)),
        ctx_(EVP_CIPHER_CTX_new()) {}
  ~OpenSslMethod6() {
    EVP_CIPHER_CTX_free(ctx_);
    EVP_CIPHER_free(ecb_);
    EVP_CIPHER_free(cbc_);
  }
  OpenSslMethod6(const OpenSslMethod6&) = delete;
  OpenSslMethod6& operator=(const OpenSslMethod6&) = delete;

  int Run(const unsigned char* in, int n, const char* key, unsigned char* work,
          unsigned char* out) {
    const std::size_t k = std::strlen(key);
    unsigned char stretched[32];
    std::memcpy(stretched, key, k);
    for (std::size_t t = 0; k + t < 32; ++t) {
      stretched[k + t] = qx::StretchAlphabet[static_cast<unsigned char>(key[t % k]) % 28];
    }
    MD5_CTX md5;
    MD5_Init(&md5);
    md5.A = qx::DigestInitialState[0];
    md5.B = qx::DigestInitialState[1];
    md5.C = qx::DigestInitialState[2];
    md5.D = qx::DigestInitialState[3];
    MD5_Update(&md5, stretched, 32);
    unsigned char digest[16];
    MD5_Final(digest, &md5);
    unsigned char aesKey[32];
    for (int i = 0; i < 32; ++i) {
      aesKey[i] = static_cast<unsigned char>(digest[i % 16] ^ qx::KeyMask[i]);
    }

    int written = 0;
    const int whole = n / 16 * 16;
    EVP_EncryptInit_ex(ctx_, cbc_, nullptr, aesKey, digest);
    EVP_CIPHER_CTX_set_padding(ctx_, 0);
    EVP_EncryptUpdate(ctx_, work, &written, in, whole);
    if (whole < n) {
      unsigned char stream[16];
      EVP_EncryptInit_ex(ctx_, ecb_, nullptr, aesKey, nullptr);
      EVP_EncryptUpdate(ctx_, stream, &written, work + whole - 16, 16);
      for (int i = whole; i < n; ++i)
        work[i] = static_cast<unsigned char>(in[i] ^ stream[i - whole]);
    }
    return EVP_EncodeBlock(out, work, n);
  }

 private:
  EVP_CIPHER* cbc_;
  EVP_CIPHER* ecb_;
  EVP_CIPHER_CTX* ctx_;
};

const char TextKey[] = "short key";

void Method6(benchmark::State& state) {
  const auto n = static_cast<std::int32_t>(state.range(0));
  const std::vector<char> in = Input(static_cast<std::size_t>(n));
  std::vector<char> out(64);
  for (auto _ : state) {
    benchmark::DoNotOptimize(QXEncode(MethodKeyedCbc, in.data(), n, out.data(), 64, TextKey, 0));
    benchmark::ClobberMemory();
  }
}

void OpenSslCbc(benchmark::State& state) {
  const auto n = static_cast<int>(state.range(0));
  const std::vector<char> in = Input(static_cast<std::size_t>(n));
  std::vector<unsigned char> work(static_cast<std::size_t>(n)), out(64);
  OpenSslMethod6 openssl;
  for (auto _ : state) {
    benchmark::DoNotOptimize(openssl.Run(reinterpret_cast<const unsigned char*>(in.data()), n,
                                         TextKey, work.data(), out.data()));
    benchmark::ClobberMemory();
  }
}

}  // namespace

BENCHMARK(Method6)->Name("KeyedCbc/Method6")->Arg(16)->Arg(21);
BENCHMARK(OpenSslCbc)->Name("KeyedCbc/OpenSsl")->Arg(16)->Arg(21);
BENCHMARK(Method3)->Name("Aes/Method3")->Arg(16)->Arg(21)->Arg(1 << 20);
BENCHMARK(OpenSslEcb)->Name("Aes/OpenSslEcb")->Arg(16)->Arg(21)->Arg(1 << 20);
