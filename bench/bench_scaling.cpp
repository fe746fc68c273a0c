// Calls per second of each method on a 16-byte password from 1, 2, 4, ...
// threads up to the core count, each thread with its own buffers. Methods
// 1 to 6 share only read-only tables, so their rate should grow with the
// threads; the Hs conversions hold one process-wide lock over their key
// setup and encoding by design, so theirs should stay flat.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <thread>

#include "QXEncodeCli.h"
#include "compare.h"

namespace {

constexpr std::int32_t N = 16;

// 1, 2, 4, ... and the core count itself.
void ThreadCounts(benchmark::internal::Benchmark* b) {
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  int t = 1;
  for (; t < cores; t *= 2) b->Threads(t);
  b->Threads(cores > 0 ? cores : 1);
  b->UseRealTime();
}

template <typename Call>
void Rate(benchmark::State& state, Call call) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(call());
    benchmark::ClobberMemory();
  }
  state.counters["calls_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void Encode(benchmark::State& state, std::int32_t method, const char* key, std::int32_t keyLength) {
  char in[N + 1] = {};
  qxbench::FillAlphanumeric(in, N);
  char out[64];
  Rate(state, [&] { return QXEncode(method, in, N, out, sizeof out, key, keyLength); });
}

void Des(benchmark::State& state) { Encode(state, MethodDes, "8 bytes!", 8); }
void Digest(benchmark::State& state) { Encode(state, MethodDigest, nullptr, 0); }
void Aes(benchmark::State& state) { Encode(state, MethodAes, "aes key", 7); }
void Base64(benchmark::State& state) { Encode(state, MethodBase64, nullptr, 0); }
void LetterBlock(benchmark::State& state) { Encode(state, MethodLetterBlock, "letter key", 10); }
void KeyedCbc(benchmark::State& state) { Encode(state, MethodKeyedCbc, "short key", 9); }

void ReEncode(benchmark::State& state) {
  char plain[N];
  qxbench::FillInput(plain, N);
  char stored[N];
  QXEncode(MethodAes, plain, N, stored, N, "aes key", 7);
  char out[64];
  Rate(state, [&] {
    return QXReEncode(stored, N, out, sizeof out, MethodAes, "aes key", 7, MethodKeyedCbc,
                      "short key", 9);
  });
}

void Hs(benchmark::State& state) {
  const char stored[] = "cGFzc3dvcmQ=";  // "password"
  char out[25];
  Rate(state, [&] { return QX2HsReEncode(stored, 12, out, sizeof out, MethodBase64, nullptr, 0); });
}

void HsExt(benchmark::State& state) {
  const char stored[] = "cGFzc3dvcmQ=";
  // Each thread its own pair: the lock must keep them apart.
  const std::uint32_t pair[2] = {0x01234567u + static_cast<std::uint32_t>(state.thread_index()),
                                 0x89abcdefu};
  char out[25];
  Rate(state, [&] {
    return QX2HsReEncodeExt(stored, 12, out, sizeof out, MethodBase64, nullptr, 0, pair);
  });
}

}  // namespace

BENCHMARK(Des)->Name("Scaling/Des")->Apply(ThreadCounts);
BENCHMARK(Digest)->Name("Scaling/Digest")->Apply(ThreadCounts);
BENCHMARK(Aes)->Name("Scaling/Aes")->Apply(ThreadCounts);
BENCHMARK(Base64)->Name("Scaling/Base64")->Apply(ThreadCounts);
BENCHMARK(LetterBlock)->Name("Scaling/LetterBlock")->Apply(ThreadCounts);
BENCHMARK(KeyedCbc)->Name("Scaling/KeyedCbc")->Apply(ThreadCounts);
BENCHMARK(ReEncode)->Name("Scaling/ReEncode")->Apply(ThreadCounts);
BENCHMARK(Hs)->Name("Scaling/Hs")->Apply(ThreadCounts);
BENCHMARK(HsExt)->Name("Scaling/HsExt")->Apply(ThreadCounts);
