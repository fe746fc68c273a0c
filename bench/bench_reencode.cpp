// The three re-encoding exports beside libcrypto doing the same steps: a
// stored 16-byte password moved from method 3 to method 6, and decoded from
// Base64 into the Hs form under the built-in and under a caller's key pair.
// Textbook Blowfish gives other digits than the Hs function, but it does the
// same key schedule, block and formatting work.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "QXEncodeCli.h"
#include "compare.h"
#include "reference/compositions.h"
#include "settings/settings.h"

namespace {

const char AesKey[] = "aes key";
const char CbcKey[] = "short key";
const std::uint32_t Pair[2] = {0x1f3a5c7eu, 0x9b2d4e60u};

std::string Stored(std::int32_t method, const char* plain, std::int32_t n, const char* key,
                   std::int32_t keyLength) {
  char out[64];
  const std::int32_t m = QXEncode(method, plain, n, out, sizeof out, key, keyLength);
  return std::string(out, static_cast<std::size_t>(m > 0 ? m : 0));
}

void AesToKeyedCbc(benchmark::State& state) {
  char plain[16];
  qxbench::FillInput(plain, sizeof plain);
  const std::string stored = Stored(MethodAes, plain, 16, AesKey, 7);
  char ours[64] = {};
  unsigned char clear[16];
  unsigned char work[16];
  unsigned char theirs[64] = {};
  qxref::EvpAes evp;
  const auto* cbcKey = reinterpret_cast<const unsigned char*>(CbcKey);
  const auto* in = reinterpret_cast<const unsigned char*>(stored.data());
  const auto* key = reinterpret_cast<const unsigned char*>(AesKey);
  auto theirsCall = [&] {
    evp.Method3(in, 16, clear, key, 7, false);
    benchmark::DoNotOptimize(evp.Method6(clear, 16, cbcKey, 9, work, theirs));
    benchmark::ClobberMemory();
  };
  auto oursCall = [&] {
    benchmark::DoNotOptimize(QXReEncode(stored.data(), 16, ours, sizeof ours, MethodAes, AesKey, 7,
                                        MethodKeyedCbc, CbcKey, 9));
    benchmark::ClobberMemory();
  };
  oursCall();
  theirsCall();
  if (std::memcmp(ours, theirs, 25) != 0) state.SkipWithError("the composition gives other text");
  qxbench::Compare(state, 0, oursCall, theirsCall);
}

void HsFromBase64(benchmark::State& state, bool ext) {
  const std::string stored = Stored(MethodBase64, "password", 8, nullptr, 0);  // 12 characters
  const auto n = static_cast<std::int32_t>(stored.size());
  char ours[25];
  char theirs[25];
  unsigned char plain[16];
  const std::uint32_t* pair = ext ? Pair : qx::DefaultHsKey;
  qxbench::Compare(
      state, 0,
      [&] {
        benchmark::DoNotOptimize(
            ext ? QX2HsReEncodeExt(stored.data(), n, ours, 25, MethodBase64, nullptr, 0, Pair)
                : QX2HsReEncode(stored.data(), n, ours, 25, MethodBase64, nullptr, 0));
        benchmark::ClobberMemory();
      },
      [&] {
        std::memset(theirs, 0, sizeof theirs);
        // The "=" decodes to a zero byte here, which ends the password.
        benchmark::DoNotOptimize(
            EVP_DecodeBlock(plain, reinterpret_cast<const unsigned char*>(stored.data()), n));
        qxref::HsJob(pair[0], pair[1], reinterpret_cast<const char*>(plain), theirs);
        benchmark::ClobberMemory();
      });
}

void HsDefaultKey(benchmark::State& state) { HsFromBase64(state, false); }
void HsCallersKey(benchmark::State& state) { HsFromBase64(state, true); }

}  // namespace

BENCHMARK(AesToKeyedCbc)->Name("ReEncode/AesToKeyedCbc/16")->UseManualTime();
BENCHMARK(HsDefaultKey)->Name("Hs/ReEncode/8")->UseManualTime();
BENCHMARK(HsCallersKey)->Name("Hs/ReEncodeExt/8")->UseManualTime();
