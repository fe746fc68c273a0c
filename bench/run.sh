#!/usr/bin/env bash
# Builds the benchmark program in Release in build-bench and runs the whole
# suite twice: with OpenSSL free to use the AES instructions, and with them
# switched off (OPENSSL_ia32cap="~0x200000200000000"). Each benchmark is
# repeated and its median kept. Writes the raw results, the logs and the
# tables of bench/README.md to the folder given (default bench/results).
#
#   bash bench/run.sh [OUTPUT-FOLDER]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build-bench"
out="${1:-$root/bench/results}"
jobs=$(nproc)
((jobs > 8)) && jobs=8

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQXENCODE_BUILD_BENCH=ON \
  -DQXENCODE_WERROR=ON >/dev/null
cmake --build "$build" -j "$jobs" --target qx_bench
mkdir -p "$out"

# QX_BENCH_ARGS adds arguments, e.g. --benchmark_filter=Aes for a quick look.
run() {
  local tag=$1
  shift
  echo "== $tag"
  env "$@" "$build/bench/qx_bench" --benchmark_repetitions=3 \
    --benchmark_report_aggregates_only=true --benchmark_min_time=0.5 ${QX_BENCH_ARGS:-} \
    --benchmark_out="$out/$tag.json" --benchmark_out_format=json 2> >(tee "$out/$tag.log" >&2)
}
run aes-instructions -u OPENSSL_ia32cap
run no-aes-instructions OPENSSL_ia32cap="~0x200000200000000"
sleep 0.2  # let tee finish the logs

python3 "$root/bench/summarize.py" "$out/aes-instructions.json" "$out/no-aes-instructions.json" \
  "$out/aes-instructions.log" "$out/no-aes-instructions.log" > "$out/results.md"
echo "== tables: $out/results.md"
