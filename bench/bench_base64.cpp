// Method 4 beside EVP_EncodeBlock, which writes the same padded text and
// NUL, and its decoding beside EVP_DecodeBlock with the count fixed up for
// the padding: one call on password-sized inputs, and throughput. The sizes
// are those of the bytes, encoded or decoded.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "QXEncodeCli.h"
#include "compare.h"
#include "reference/compositions.h"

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
  qxref::Base64Encode(bytes, static_cast<int>(n), theirs.data());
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
        benchmark::DoNotOptimize(qxref::Base64Encode(bytes, static_cast<int>(n), theirs.data()));
        benchmark::ClobberMemory();
      });
}

// Through QXDecrypt, which checks the capacity against the count the text
// decodes to before it decodes.
void Method4Decode(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  std::vector<unsigned char> plain(n);
  qxbench::FillInput(plain.data(), n);
  std::vector<char> text(4 * ((n + 2) / 3) + 1);
  const int textLength = qxref::Base64Encode(plain.data(), static_cast<int>(n),
                                             reinterpret_cast<unsigned char*>(text.data()));
  // EVP_DecodeBlock writes whole groups, padding included; QXDecrypt asks
  // for room for them first.
  const std::size_t room = 3 * static_cast<std::size_t>(textLength) / 4 + 1;
  std::vector<char> ours(room);
  std::vector<unsigned char> theirs(room);
  const auto capacity = static_cast<std::int32_t>(room);
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());

  const std::int32_t r =
      QXDecrypt(MethodBase64, text.data(), textLength, ours.data(), capacity, nullptr, 0);
  const int t = qxref::Base64Decode(bytes, textLength, theirs.data());
  if (r != static_cast<std::int32_t>(n) || t != r ||
      std::memcmp(ours.data(), theirs.data(), n + 1) != 0) {
    state.SkipWithError("the composition gives other bytes");
  }

  qxbench::Compare(
      state, n >= 4096 ? state.range(0) : 0,
      [&] {
        benchmark::DoNotOptimize(
            QXDecrypt(MethodBase64, text.data(), textLength, ours.data(), capacity, nullptr, 0));
        benchmark::ClobberMemory();
      },
      [&] {
        benchmark::DoNotOptimize(qxref::Base64Decode(bytes, textLength, theirs.data()));
        benchmark::ClobberMemory();
      });
}

}  // namespace

BENCHMARK(Method4)->Name("Base64/PerCall")->Arg(8)->Arg(16)->Arg(32)->UseManualTime();
BENCHMARK(Method4)->Name("Base64/Throughput")->Arg(4 << 10)->Arg(1 << 20)->UseManualTime();
BENCHMARK(Method4Decode)->Name("Base64Decode/PerCall")->Arg(8)->Arg(16)->Arg(32)->UseManualTime();
BENCHMARK(Method4Decode)
    ->Name("Base64Decode/Throughput")
    ->Arg(4 << 10)
    ->Arg(1 << 20)
    ->UseManualTime();
