#!/usr/bin/env bash
# Benchmark: qxencode re-encoding method-3 (aes) values to method 6 (cbc),
# 1 million rows by default, with 1, 2, 4, ... workers and one per core.
# Prints rows per second and the speed-up over one worker for each count,
# each the best of three runs, and checks that every count writes the same.
#
#   bash tools/bench-reencode.sh [ROWS]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
rows=${1:-1000000}
build=${QX_BENCH_BUILD:-$root/build-bench-tool}
cores=$(nproc)

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQXENCODE_BUILD_TESTS=OFF \
  -DQXENCODE_BUILD_TOOLS=ON >/dev/null
cmake --build "$build" -j "$cores" --target qxencode >/dev/null
qx=$build/tools/qxencode

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export BENCH_AES_KEY=bench-aes-key BENCH_CBC_KEY=bench-cbc-key
# Passwords of 8 to 23 characters, stored with aes as hex.
awk -v n="$rows" 'BEGIN { for (i = 0; i < n; i++) printf "pw%06d-%s\n", i, substr("abcdefghijklmnop", 1, i % 16) }' |
  "$qx" encode --method aes --key-env BENCH_AES_KEY --no-progress >"$work/aes.txt"

counts=()
for ((j = 1; j < cores; j *= 2)); do counts+=("$j"); done
counts+=("$cores")

echo "reencode --from aes --to cbc, $rows rows, $cores cores"
printf '%6s %10s %14s %9s %11s\n' jobs seconds rows/s speed-up efficiency
base=
for j in "${counts[@]}"; do
  best=
  for _ in 1 2 3; do
    start=$(date +%s%N)
    "$qx" reencode --from aes --to cbc --key-env BENCH_AES_KEY --to-key-env BENCH_CBC_KEY \
      --jobs "$j" --no-progress --input "$work/aes.txt" >"$work/out.$j"
    ns=$(($(date +%s%N) - start))
    [[ -z $best || $ns -lt $best ]] && best=$ns
  done
  [[ -z $base ]] && base=$best
  if ! cmp -s "$work/out.1" "$work/out.$j"; then
    echo "output with --jobs $j differs from --jobs 1"
    exit 1
  fi
  awk -v j="$j" -v ns="$best" -v base="$base" -v rows="$rows" 'BEGIN {
    s = ns / 1e9; up = base / ns
    printf "%6d %10.3f %14.0f %8.2fx %10.0f%%\n", j, s, rows / s, up, 100 * up / j
  }'
done
echo "aim: a speed-up of at least 0.8 x $cores = $(awk -v c="$cores" 'BEGIN { printf "%.1f", 0.8 * c }') with all cores"
