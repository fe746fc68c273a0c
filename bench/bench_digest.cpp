// Method 2 beside OpenSSL's MD5 started from the same chaining value through
// its low-level context: one call on password-sized inputs, and throughput.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "QXEncodeCli.h"
#include "compare.h"
#include "reference/compositions.h"

namespace {

// Checks once that both sides give the same 16 bytes for the input, then has Compare time the two
// calls in alternating batches over the same buffers.
void Method2(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  std::vector<char> in(n);
  qxbench::FillInput(in.data(), n);
  const auto length = static_cast<std::int32_t>(n);
  const auto* bytes = reinterpret_cast<const unsigned char*>(in.data());
  char ours[16];
  unsigned char theirs[16];

  QXEncode(MethodDigest, in.data(), length, ours, 16, nullptr, 0);
  qxref::DigestMethod(bytes, n, theirs);
  if (std::memcmp(ours, theirs, 16) != 0) state.SkipWithError("the composition gives other bytes");

  // From 4096 bytes up the size is passed on and throughput counters appear; 8, 16 and 32 pass 0
  // and report time only.
  qxbench::Compare(
      state, n >= 4096 ? state.range(0) : 0,
      [&] {
        benchmark::DoNotOptimize(QXEncode(MethodDigest, in.data(), length, ours, 16, nullptr, 0));
        benchmark::ClobberMemory();
      },
      [&] {
        qxref::DigestMethod(bytes, n, theirs);
        benchmark::ClobberMemory();
      });
}

}  // namespace

// Compare sets each batch's time from our side alone, so manual time is needed here.
BENCHMARK(Method2)->Name("Digest/PerCall")->Arg(8)->Arg(16)->Arg(32)->UseManualTime();
BENCHMARK(Method2)->Name("Digest/Throughput")->Arg(4 << 10)->Arg(1 << 20)->UseManualTime();
