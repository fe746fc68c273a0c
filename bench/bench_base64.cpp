// Method 4 beside EVP_EncodeBlock, which writes the same padded text and
// NUL: one call on password-sized inputs, and throughput.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "QXEncodeCli.h"
#include "compare.h"

namespace {

void Method4(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  std::vector<char> in(n);
  qxbench::FillInput(in.data(), n);
  const std::size_t textBytes = 4 * ((n + 2) / 3) + 1;
  std::vector<char> ours(textBytes);
  std::vector<unsigned char> theirs(textBytes);
  const auto length = static_cast<std::int32_t>(n);
  const auto capacity = static_cast<std::int32_t>(textBytes);
  const auto* bytes = reinterpret_cast<const unsigned char*>(in.data());

  QXEncode(MethodBase64, in.data(), length, ours.data(), capacity, nullptr, 0);
  EVP_EncodeBlock(theirs.data(), bytes, static_cast<int>(n));
  if (std::memcmp(ours.data(), theirs.data(), textBytes) != 0) {
    state.SkipWithError("the composition gives other bytes");
  }

  qxbench::Compare(
      state, n >= 4096 ? state.range(0) : 0,
      [&] {
        benchmark::DoNotOptimize(
            QXEncode(MethodBase64, in.data(), length, ours.data(), capacity, nullptr, 0));
        benchmark::ClobberMemory();
      },
      [&] {
        benchmark::DoNotOptimize(EVP_EncodeBlock(theirs.data(), bytes, static_cast<int>(n)));
        benchmark::ClobberMemory();
      });
}

}  // namespace

BENCHMARK(Method4)->Name("Base64/PerCall")->Arg(8)->Arg(16)->Arg(32)->UseManualTime();
BENCHMARK(Method4)->Name("Base64/Throughput")->Arg(4 << 10)->Arg(1 << 20)->UseManualTime();
