// Method 5 alone: libcrypto has nothing that does its work.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "QXEncodeCli.h"
#include "compare.h"

namespace {

// Times the method by itself on a deterministic alphanumeric text, with no reference output to
// check against.
void Method5(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  // The extra zero byte ends the text, which the method reads up to its NUL.
  std::vector<char> in(n + 1, '\0');
  qxbench::FillAlphanumeric(in.data(), n);
  // 20 letters per started group of 10 characters, plus the NUL: n = 16 gives 41.
  const std::size_t textBytes = 20 * ((n + 9) / 10) + 1;
  std::vector<char> out(textBytes);
  const auto length = static_cast<std::int32_t>(n);
  const auto capacity = static_cast<std::int32_t>(textBytes);
  qxbench::Alone(state, 0, [&] {
    benchmark::DoNotOptimize(
        QXEncode(MethodLetterBlock, in.data(), length, out.data(), capacity, "letter key", 10));
    benchmark::ClobberMemory();
  });
}

}  // namespace

BENCHMARK(Method5)->Name("LetterBlock/PerCall")->Arg(8)->Arg(16)->Arg(32);
