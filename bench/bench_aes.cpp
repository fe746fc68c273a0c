// Method 3 beside EVP AES-256-ECB doing the same work (key buffer, key setup
// per call, whole blocks, the keystream tail), per call and in throughput;
// and method 6 per call beside MD5 from the same initial state, AES-256-CBC
// and EVP_EncodeBlock. bench/run.sh runs the suite a second time with
// OPENSSL_ia32cap="~0x200000200000000", which switches OpenSSL's AES
// instructions off.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "QXEncodeCli.h"
#include "compare.h"
#include "reference/compositions.h"

namespace {

// A text key: no zero byte, so the key buffer gives AES-256 on both sides.
const char AesKey[] = "aes key";
const char CbcKey[] = "short key";

void Method3(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  std::vector<char> in(n), ours(n), theirs(n);
  qxbench::FillInput(in.data(), n);
  const auto length = static_cast<std::int32_t>(n);
  const auto* bytes = reinterpret_cast<const unsigned char*>(in.data());
  auto* out = reinterpret_cast<unsigned char*>(theirs.data());
  const auto* key = reinterpret_cast<const unsigned char*>(AesKey);
  qxref::EvpAes evp;

  QXEncode(MethodAes, in.data(), length, ours.data(), length, AesKey, 7);
  if (!evp.Method3(bytes, length, out, key, 7, true) || ours != theirs)
    state.SkipWithError("the composition gives other bytes");

  qxbench::Compare(
      state, n >= 4096 ? state.range(0) : 0,
      [&] {
        benchmark::DoNotOptimize(
            QXEncode(MethodAes, in.data(), length, ours.data(), length, AesKey, 7));
        benchmark::ClobberMemory();
      },
      [&] {
        evp.Method3(bytes, length, out, key, 7, true);
        benchmark::ClobberMemory();
      });
}

void Method6(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  std::vector<char> in(n);
  qxbench::FillInput(in.data(), n);
  const auto length = static_cast<std::int32_t>(n);
  const auto* bytes = reinterpret_cast<const unsigned char*>(in.data());
  char ours[64] = {};
  unsigned char theirs[64] = {};
  unsigned char work[64];
  qxref::EvpAes evp;
  const auto* key = reinterpret_cast<const unsigned char*>(CbcKey);

  const std::int32_t textLength = QXEncode(MethodKeyedCbc, in.data(), length, ours, 64, CbcKey, 9);
  evp.Method6(bytes, length, key, 9, work, theirs);
  if (textLength <= 0 || std::memcmp(ours, theirs, static_cast<std::size_t>(textLength) + 1) != 0) {
    state.SkipWithError("the composition gives other text");
  }

  qxbench::Compare(
      state, 0,
      [&] {
        benchmark::DoNotOptimize(QXEncode(MethodKeyedCbc, in.data(), length, ours, 64, CbcKey, 9));
        benchmark::ClobberMemory();
      },
      [&] {
        benchmark::DoNotOptimize(evp.Method6(bytes, length, key, 9, work, theirs));
        benchmark::ClobberMemory();
      });
}

}  // namespace

BENCHMARK(Method3)->Name("Aes/PerCall")->Arg(8)->Arg(16)->Arg(32)->UseManualTime();
BENCHMARK(Method3)->Name("Aes/Throughput")->Arg(4 << 10)->Arg(1 << 20)->UseManualTime();
BENCHMARK(Method6)->Name("KeyedCbc/PerCall")->Arg(8)->Arg(16)->Arg(32)->UseManualTime();
