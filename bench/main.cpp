// The benchmark program's entry: records what the comparisons depend on
// (cores, the OpenSSL build and whether its AES instructions were switched
// off), runs the benchmarks, and reports the peak resident size at the end.
#include <benchmark/benchmark.h>
#include <openssl/crypto.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const char* cap = std::getenv("OPENSSL_ia32cap");
  benchmark::AddCustomContext("cores", std::to_string(std::thread::hardware_concurrency()));
  benchmark::AddCustomContext("openssl", OpenSSL_version(OPENSSL_VERSION));
  benchmark::AddCustomContext("OPENSSL_ia32cap", cap != nullptr ? cap : "(unset)");
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // ru_maxrss is in KiB on Linux.
  std::fprintf(stderr, "peak resident size: %ld KiB\n", usage.ru_maxrss);
  return 0;
}
