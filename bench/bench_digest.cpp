// Throughput of the digest beside OpenSSL's MD5 started from the same
// chaining value, at a short-message size and a long one. The ratio of the
// two bytes_per_second figures is the one to watch.
#include <benchmark/benchmark.h>
#include <openssl/md5.h>

#include <cstdint>
#include <vector>

#include "digest/digest.h"
#include "settings/settings.h"

namespace {

std::vector<std::uint8_t> Message(std::size_t n) {
  std::vector<std::uint8_t> message(n);
  std::uint32_t x = 0x9e3779b9u;
  for (auto& byte : message) {
    x = x * 1664525u + 1013904223u;
    byte = static_cast<std::uint8_t>(x >> 24);
  }
  return message;
}

void ComputeDigestThroughput(benchmark::State& state) {
  const auto message = Message(static_cast<std::size_t>(state.range(0)));
  std::uint8_t digest[16];
  for (auto _ : state) {
    qx::ComputeDigest(digest, message.data(), static_cast<std::uint32_t>(message.size()));
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void OpenSslMd5Throughput(benchmark::State& state) {
  const auto message = Message(static_cast<std::size_t>(state.range(0)));
  std::uint8_t digest[16];
  for (auto _ : state) {
    MD5_CTX context;
    MD5_Init(&context);
    context.A = qx::DigestInitialState[0];
    context.B = qx::DigestInitialState[1];
    context.C = qx::DigestInitialState[2];
    context.D = qx::DigestInitialState[3];
    MD5_Update(&context, message.data(), message.size());
    MD5_Final(digest, &context);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

BENCHMARK(ComputeDigestThroughput)->Arg(4 << 10)->Arg(1 << 20);
BENCHMARK(OpenSslMd5Throughput)->Arg(4 << 10)->Arg(1 << 20);

}  // namespace
