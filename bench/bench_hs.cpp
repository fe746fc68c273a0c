// The Hs key setup and conversion beside OpenSSL's Blowfish key schedule,
// which does the same 521 block computations of 16 rounds. The goal: the Hs
// key setup at most 1.2 times BF_set_key. HsRatio times both in alternation
// inside one loop, so drifts in clock speed hit both, and reports the ratio.
#include <benchmark/benchmark.h>
#include <openssl/blowfish.h>

#include <chrono>
#include <cstdint>
#include <mutex>

#include "QXEncodeCli.h"
#include "digest/hs_encoder.h"

namespace {

const unsigned char BfKey[8] = {0x1f, 0x3a, 0x5c, 0x7e, 0x9b, 0x2d, 0x4e, 0x60};
constexpr std::uint32_t First = 0x1f3a5c7e;
constexpr std::uint32_t Second = 0x9b2d4e60;

void HsSetKeyOnly(benchmark::State& state) {
  const std::lock_guard<std::mutex> hold(qx::HsLock());
  for (auto _ : state) {
    qx::HsSetKey(First, Second);
    benchmark::ClobberMemory();
  }
}

void HsSetKeyAndEncode(benchmark::State& state) {
  char out[25];
  const std::lock_guard<std::mutex> hold(qx::HsLock());
  for (auto _ : state) {
    qx::HsSetKey(First, Second);
    qx::HsEncodePassword("password", out);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
}

void HsExport(benchmark::State& state) {
  const char stored[] = "cGFzc3dvcmQ=";  // "password" in Base64
  char out[25];
  for (auto _ : state) {
    benchmark::DoNotOptimize(QX2HsReEncode(stored, 12, out, sizeof out, MethodBase64, nullptr, 0));
    benchmark::ClobberMemory();
  }
}

void OpenSslSetKey(benchmark::State& state) {
  BF_KEY key;
  for (auto _ : state) {
    BF_set_key(&key, 8, BfKey);
    benchmark::DoNotOptimize(key);
    benchmark::ClobberMemory();
  }
}

void OpenSslSetKeyAndEncrypt(benchmark::State& state) {
  BF_KEY key;
  const unsigned char in[8] = {'p', 'a', 's', 's', 'w', 'o', 'r', 'd'};
  unsigned char out[8];
  for (auto _ : state) {
    BF_set_key(&key, 8, BfKey);
    BF_ecb_encrypt(in, out, &key, BF_ENCRYPT);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
}

void HsRatio(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  constexpr int Batch = 64;
  BF_KEY key;
  Clock::duration hs{};
  Clock::duration bf{};
  const std::lock_guard<std::mutex> hold(qx::HsLock());
  for (auto _ : state) {
    const Clock::time_point t0 = Clock::now();
    for (int i = 0; i < Batch; ++i) {
      qx::HsSetKey(First, Second);
      benchmark::ClobberMemory();
    }
    const Clock::time_point t1 = Clock::now();
    for (int i = 0; i < Batch; ++i) {
      BF_set_key(&key, 8, BfKey);
      benchmark::DoNotOptimize(key);
      benchmark::ClobberMemory();
    }
    const Clock::time_point t2 = Clock::now();
    hs += t1 - t0;
    bf += t2 - t1;
  }
  state.counters["hs_over_bf"] =
      static_cast<double>(hs.count()) / static_cast<double>(bf.count() > 0 ? bf.count() : 1);
}

}  // namespace

BENCHMARK(HsSetKeyOnly);
BENCHMARK(OpenSslSetKey);
BENCHMARK(HsSetKeyAndEncode);
BENCHMARK(OpenSslSetKeyAndEncrypt);
BENCHMARK(HsExport);
BENCHMARK(HsRatio);
