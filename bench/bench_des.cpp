// One method-1 call beside the same work composed from OpenSSL's
// DES_ecb_encrypt: key block over DefaultDesKey, key setup, whole blocks and
// the key-stream tail. The bit-cell engine is built for plainness, so no
// speed is asked of it; the counter xOpenSsl gives how many OpenSSL calls
// take the time of one method-1 call.
#include <benchmark/benchmark.h>
#include <openssl/des.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include "QXEncodeCli.h"
#include "settings/settings.h"

namespace {

const char Key[] = "8 bytes!";

std::vector<char> Input(std::size_t n) {
  std::vector<char> in(n);
  for (std::size_t i = 0; i < n; ++i) in[i] = static_cast<char>(i * 131 + 7);
  return in;
}

void Ours(const std::vector<char>& in, std::vector<char>& out) {
  const auto n = static_cast<std::int32_t>(in.size());
  benchmark::DoNotOptimize(QXEncode(MethodDes, in.data(), n, out.data(), n, Key, 8));
  benchmark::ClobberMemory();
}

void OpenSsl(const std::vector<char>& in, std::vector<char>& out) {
  DES_cblock keyBlock;
  std::copy(qx::DefaultDesKey, qx::DefaultDesKey + 8, keyBlock);
  std::copy(Key, Key + 8, keyBlock);
  DES_key_schedule schedule;
  DES_set_key_unchecked(&keyBlock, &schedule);
  const std::size_t n = in.size();
  const std::size_t whole = n / 8 * 8;
  DES_cblock block;
  for (std::size_t at = 0; at < whole; at += 8) {
    std::copy(in.begin() + static_cast<std::ptrdiff_t>(at),
              in.begin() + static_cast<std::ptrdiff_t>(at + 8), block);
    DES_ecb_encrypt(&block, &block, &schedule, DES_ENCRYPT);
    std::copy(block, block + 8, out.begin() + static_cast<std::ptrdiff_t>(at));
  }
  if (whole < n) {
    DES_ecb_encrypt(&keyBlock, &block, &schedule, DES_ENCRYPT);
    for (std::size_t i = whole; i < n; ++i) {
      out[i] = static_cast<char>(static_cast<unsigned char>(in[i]) ^ block[i - whole]);
    }
  }
  benchmark::ClobberMemory();
}

// Seconds per call of f, over enough calls to fill about 50 ms.
template <typename F>
double SecondsPerCall(F f, const std::vector<char>& in, std::vector<char>& out) {
  using Clock = std::chrono::steady_clock;
  std::int64_t calls = 0;
  const Clock::time_point start = Clock::now();
  Clock::time_point now = start;
  do {
    for (int i = 0; i < 100; ++i) f(in, out);
    calls += 100;
    now = Clock::now();
  } while (now - start < std::chrono::milliseconds(50));
  return std::chrono::duration<double>(now - start).count() / static_cast<double>(calls);
}

void Method1(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const std::vector<char> in = Input(n);
  std::vector<char> out(n);
  for (auto _ : state) Ours(in, out);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(n));
  state.counters["xOpenSsl"] = SecondsPerCall(Ours, in, out) / SecondsPerCall(OpenSsl, in, out);
}

void OpenSslEcb(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const std::vector<char> in = Input(n);
  std::vector<char> out(n);
  for (auto _ : state) OpenSsl(in, out);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(n));
}

}  // namespace

BENCHMARK(Method1)->Name("Des/Method1")->Arg(8)->Arg(9)->Arg(64);
BENCHMARK(OpenSslEcb)->Name("Des/OpenSslEcb")->Arg(8)->Arg(9)->Arg(64);
