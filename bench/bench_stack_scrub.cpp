// The stack scrub at the end of each keyed export: what it costs beside the
// call it follows. Each benchmark alternates batches of one QXEncode call
// (scrub included) on a 16-byte password with batches of the scrub alone;
// its time is the scrub's per call, and the counters give the call's time
// and the scrub's share of it.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "QXEncodeCli.h"
#include "api/method_table.h"
#include "common/stack_scrub.h"
#include "compare.h"

namespace {

const char* KeyFor(std::int32_t method) {
  switch (method) {
    case MethodDes:
      return "des key!";
    case MethodAes:
      return "an aes key";
    case MethodLetterBlock:
      return "letter key";
    default:
      return "short key";
  }
}

void ScrubBesideCall(benchmark::State& state) {
  const auto method = static_cast<std::int32_t>(state.range(0));
  char in[17] = {};
  qxbench::FillAlphanumeric(in, 16);
  char out[64];
  const char* key = KeyFor(method);
  const std::int32_t keyLength = 8;
  const std::size_t bytes = qx::StackScrubDepth(qx::RowOf(method)->scrubBytes);
  auto call = [&] {
    benchmark::DoNotOptimize(QXEncode(method, in, 16, out, sizeof out, key, keyLength));
    benchmark::ClobberMemory();
  };
  auto scrub = [&] {
    qx::ScrubStack(bytes);
    benchmark::ClobberMemory();
  };
  const std::int64_t batch = qxbench::BatchSize(scrub, call);
  double scrubSeconds = 0;
  double callSeconds = 0;
  while (state.KeepRunningBatch(batch)) {
    const double s = qxbench::SecondsFor(scrub, batch);
    callSeconds += qxbench::SecondsFor(call, batch);
    scrubSeconds += s;
    state.SetIterationTime(s);
  }
  const auto calls = static_cast<double>(state.iterations());
  state.counters["call_ns"] = 1e9 * callSeconds / calls;
  state.counters["scrub_share"] = scrubSeconds / callSeconds;
  state.counters["scrub_bytes"] = static_cast<double>(bytes);
}

}  // namespace

BENCHMARK(ScrubBesideCall)
    ->Name("StackScrub/PerCall")
    ->ArgName("method")
    ->Arg(MethodDes)
    ->Arg(MethodAes)
    ->Arg(MethodLetterBlock)
    ->Arg(MethodKeyedCbc)
    ->UseManualTime();
