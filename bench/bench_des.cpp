// Method 1 beside DES_ecb_encrypt doing the same work: key block over
// DefaultDesKey, key setup, whole blocks and the key-stream tail. The
// bit-cell engine is built for plainness, so no speed is asked of it; the
// ratio shows what that plainness costs.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "QXEncodeCli.h"
#include "compare.h"
#include "reference/compositions.h"

namespace {

const char Key[] = "8 bytes!";

void Method1(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  std::vector<char> in(n), ours(n), theirs(n);
  qxbench::FillInput(in.data(), n);
  const auto length = static_cast<std::int32_t>(n);
  const auto* bytes = reinterpret_cast<const unsigned char*>(in.data());
  auto* out = reinterpret_cast<unsigned char*>(theirs.data());
  const auto* key = reinterpret_cast<const unsigned char*>(Key);

  QXEncode(MethodDes, in.data(), length, ours.data(), length, Key, 8);
  qxref::DesMethod(bytes, n, out, key, 8, true);
  if (ours != theirs) state.SkipWithError("the composition gives other bytes");

  qxbench::Compare(
      state, n >= 4096 ? state.range(0) : 0,
      [&] {
        benchmark::DoNotOptimize(
            QXEncode(MethodDes, in.data(), length, ours.data(), length, Key, 8));
        benchmark::ClobberMemory();
      },
      [&] {
        qxref::DesMethod(bytes, n, out, key, 8, true);
        benchmark::ClobberMemory();
      });
}

}  // namespace

BENCHMARK(Method1)->Name("Des/PerCall")->Arg(8)->Arg(16)->Arg(32)->UseManualTime();
BENCHMARK(Method1)->Name("Des/Throughput")->Arg(4 << 10)->Arg(1 << 20)->UseManualTime();
