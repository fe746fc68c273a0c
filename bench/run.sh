#!/usr/bin/env bash
# Builds the benchmark program in Release in build-bench and runs the whole
# suite twice: with OpenSSL free to use the AES instructions, and with them
# switched off (OPENSSL_ia32cap="~0x200000200000000"), three rounds each. Writes the raw results, the logs and the
# tables of bench/README.md to the folder given (default bench/results).
#
#   bash bench/run.sh [OUTPUT-FOLDER]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build-bench"
out="${1:-$root/bench/results}"
jobs=${QX_JOBS:-$(nproc)}
((jobs > 8)) && jobs=8

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQXENCODE_BUILD_BENCH=ON \
  -DQXENCODE_WERROR=ON >/dev/null
cmake --build "$build" -j "$jobs" --target qx_bench
mkdir -p "$out"

# Google Benchmark's own repetitions need the same iteration count in every
# repetition, which the calibrated batches of the comparisons do not give;
# so the program is run three times and summarize.py takes the medians.
# QX_BENCH_ARGS adds arguments, e.g. --benchmark_filter=Aes for a quick look.
run() {
  local tag=$1
  shift
  for round in 1 2 3; do
    echo "== $tag, round $round"
    # The log is the program's standard error; tee sits in the pipeline, so
    # the log is complete when the pipeline ends.
    # shellcheck disable=SC2086 # QX_BENCH_ARGS holds several arguments
    { env "$@" "$build/bench/qx_bench" --benchmark_min_time=0.5 ${QX_BENCH_ARGS:-} \
      --benchmark_out="$out/$tag-$round.json" --benchmark_out_format=json \
      2>&1 1>&3 3>&- | tee "$out/$tag-$round.log" >&2 3>&-; } 3>&1
  done
}
run aes-instructions -u OPENSSL_ia32cap
run no-aes-instructions OPENSSL_ia32cap="~0x200000200000000"

python3 "$root/bench/summarize.py" --with "$out"/aes-instructions-?.json \
  --without "$out"/no-aes-instructions-?.json --logs "$out"/*-?.log > "$out/results.md"
echo "== tables: $out/results.md"
