// Times one of our calls beside the same job composed from libcrypto, in
// alternating batches inside one benchmark: changes of clock speed and of
// the load on the machine then fall on both sides alike, and their ratio is
// measured rather than worked out from two runs far apart.
//
// The benchmark's own time is ours, per call (manual time); the counters add
// libcrypto's time per call and the ratio ours / theirs of the times. Where
// a byte count is given, bytes_per_second is ours and speed_ratio the ratio
// ours / theirs of the throughputs (the inverse of time_ratio).
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace qxbench {

using Clock = std::chrono::steady_clock;

template <typename F>
double SecondsFor(F& f, std::int64_t calls) {
  const Clock::time_point start = Clock::now();
  for (std::int64_t i = 0; i < calls; ++i) f();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Calls per batch so that one batch of each side takes about 100 us: long
// enough to hide the clock reads, short enough to alternate often.
template <typename Ours, typename Theirs>
std::int64_t BatchSize(Ours& ours, Theirs& theirs) {
  std::int64_t calls = 1;
  while (calls < (std::int64_t{1} << 20)) {
    const double both = SecondsFor(ours, calls) + SecondsFor(theirs, calls);
    if (both >= 200e-6) break;
    calls *= 2;
  }
  return calls;
}

// bytes: the input bytes of one call, or 0 where throughput is not the point.
template <typename Ours, typename Theirs>
void Compare(benchmark::State& state, std::int64_t bytes, Ours ours, Theirs theirs) {
  const std::int64_t batch = BatchSize(ours, theirs);
  double oursSeconds = 0;
  double theirsSeconds = 0;
  while (state.KeepRunningBatch(batch)) {
    const double mine = SecondsFor(ours, batch);
    theirsSeconds += SecondsFor(theirs, batch);
    oursSeconds += mine;
    state.SetIterationTime(mine);
  }
  const auto calls = static_cast<double>(state.iterations());
  state.counters["openssl_ns"] = 1e9 * theirsSeconds / calls;
  state.counters["time_ratio"] = oursSeconds / theirsSeconds;
  if (bytes > 0) {
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["speed_ratio"] = theirsSeconds / oursSeconds;
  }
}

// Our call alone, where libcrypto has nothing that does the same job.
template <typename Ours>
void Alone(benchmark::State& state, std::int64_t bytes, Ours ours) {
  for (auto _ : state) ours();
  if (bytes > 0) state.SetBytesProcessed(state.iterations() * bytes);
}

// Deterministic input bytes, none zero, so that text-reading methods see
// the whole length.
template <typename Byte>
void FillInput(Byte* data, std::size_t n) {
  std::uint32_t x = 0x9e3779b9u;
  for (std::size_t i = 0; i < n; ++i) {
    x = x * 1664525u + 1013904223u;
    data[i] = static_cast<Byte>(1 + (x >> 24) % 255);
  }
}

// Letters and digits only, for the letter-block method.
inline void FillAlphanumeric(char* data, std::size_t n) {
  static const char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  for (std::size_t i = 0; i < n; ++i) data[i] = Alphabet[(i * 7 + 3) % 62];
}

}  // namespace qxbench
