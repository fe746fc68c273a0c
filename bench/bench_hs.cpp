// The Hs key setup beside OpenSSL's Blowfish key schedule, which does the
// same 521 block computations of 16 rounds over tables of the same size.
// The conversions through the exports are in bench_reencode.cpp.
#include <benchmark/benchmark.h>
#include <openssl/blowfish.h>

#include <cstdint>

#include "compare.h"
#include "hs/hs_encoder.h"

namespace {

constexpr std::uint32_t First = 0x1f3a5c7e;
constexpr std::uint32_t Second = 0x9b2d4e60;
// The 8-byte Blowfish key the pair stands for, each word most significant
// byte first.
const unsigned char BfKey[8] = {0x1f, 0x3a, 0x5c, 0x7e, 0x9b, 0x2d, 0x4e, 0x60};

void SetKey(benchmark::State& state) {
  BF_KEY key;
  qx::HsSchedule schedule;
  qxbench::Compare(
      state, 0,
      [&] {
        qx::HsSetKey(schedule, First, Second);
        benchmark::ClobberMemory();
      },
      [&] {
        BF_set_key(&key, 8, BfKey);
        benchmark::DoNotOptimize(key);
        benchmark::ClobberMemory();
      });
}

}  // namespace

BENCHMARK(SetKey)->Name("Hs/SetKey")->UseManualTime();
