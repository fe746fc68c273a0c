#!/usr/bin/env bash
# Benchmark: qxencode re-encoding method-3 (aes) values to method 6 (cbc),
# 1 million rows by default, with 1, 2, 4, ... workers and one per core.
# Prints rows per second and the speed-up over one worker for each count,
# each the best of three runs, and checks that every count writes the same.
# For comparison, the last column is the speed-up of as many separate
# one-worker processes, each on its share of the rows: what the machine
# itself gives for this work, with nothing shared between the workers.
#
# Then the same aes values, ARGON2_ROWS of them (default 32 per core), to
# argon2id at the default parameters (19 MiB, 2 passes), with 1 worker and
# one per core: each string is hashed and checked before it is written, and
# the strings written are checked afterwards with verify. Their salts are
# random, so the outputs of two runs differ.
#
#   bash tools/bench-reencode.sh [ROWS [ARGON2_ROWS]]
#
# QX_BENCH_JOBS="1 4": only these worker counts (speed-ups over the first). QX_BENCH_TOOL=PATH: time
# that binary instead of building one, to compare two builds (the cost of
# the proof of each value, for one).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
rows=${1:-1000000}
build=${QX_BENCH_BUILD:-$root/build-bench-tool}
cores=$(nproc)
argon2_rows=${2:-$((32 * cores))}

if [[ -n ${QX_BENCH_TOOL:-} ]]; then
  qx=$QX_BENCH_TOOL
else
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQXENCODE_BUILD_TESTS=OFF \
    -DQXENCODE_BUILD_TOOLS=ON >/dev/null
  cmake --build "$build" -j "$cores" --target qxencode >/dev/null
  qx=$build/tools/qxencode
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export BENCH_AES_KEY=bench-aes-key BENCH_CBC_KEY=bench-cbc-key
# Passwords of 8 to 23 characters, stored with aes as hex.
awk -v n="$rows" 'BEGIN { for (i = 0; i < n; i++) printf "pw%06d-%s\n", i, substr("abcdefghijklmnop", 1, i % 16) }' |
  "$qx" encode --method aes --key-env BENCH_AES_KEY --no-progress >"$work/aes.txt"

counts=()
if [[ -n ${QX_BENCH_JOBS:-} ]]; then
  read -r -a counts <<<"$QX_BENCH_JOBS"
else
  for ((j = 1; j < cores; j *= 2)); do counts+=("$j"); done
  counts+=("$cores")
fi

reencode() {  # reencode INPUT OUTPUT JOBS
  "$qx" reencode --from aes --to cbc --key-env BENCH_AES_KEY --to-key-env BENCH_CBC_KEY \
    --jobs "$3" --no-progress --input "$1" >"$2"
}

# best_ns COMMAND...: the shortest of three runs, in nanoseconds.
best_ns() {
  local best='' start ns
  for _ in 1 2 3; do
    start=$(date +%s%N)
    "$@"
    ns=$(($(date +%s%N) - start))
    [[ -z $best || $ns -lt $best ]] && best=$ns
  done
  echo "$best"
}

separate() {  # separate N: N one-worker processes on N shares of the rows
  local n=$1 i
  for ((i = 0; i < n; i++)); do reencode "$work/share.$n.$i" /dev/null 1 & done
  wait
}

echo "reencode --from aes --to cbc, $rows rows, $cores cores"
printf '%6s %10s %14s %9s %11s %10s\n' jobs seconds rows/s speed-up efficiency separate
base=
for j in "${counts[@]}"; do
  best=$(best_ns reencode "$work/aes.txt" "$work/out.$j" "$j")
  [[ -z $base ]] && base=$best
  split -n "l/$j" -d -a 3 "$work/aes.txt" "$work/part.$j."
  for ((i = 0; i < j; i++)); do mv "$(printf '%s/part.%d.%03d' "$work" "$j" "$i")" "$work/share.$j.$i"; done
  apart=$(best_ns separate "$j")
  if ! cmp -s "$work/out.${counts[0]}" "$work/out.$j"; then
    echo "output with --jobs $j differs from --jobs ${counts[0]}"
    exit 1
  fi
  awk -v j="$j" -v ns="$best" -v base="$base" -v rows="$rows" -v apart="$apart" 'BEGIN {
    s = ns / 1e9; up = base / ns
    printf "%6d %10.3f %14.0f %8.2fx %10.0f%% %9.2fx\n", j, s, rows / s, up, 100 * up / j, base / apart
  }'
  rm -f "$work"/share.*
done
echo "aim: a speed-up of at least 0.8 x $cores = $(awk -v c="$cores" 'BEGIN { printf "%.1f", 0.8 * c }') with all cores"

# --- to argon2id ------------------------------------------------------------
head -n "$argon2_rows" "$work/aes.txt" >"$work/aes.few"
"$qx" decrypt --method aes --key-env BENCH_AES_KEY --no-progress --input "$work/aes.few" >"$work/plain.few"
to_argon2id() {  # to_argon2id INPUT OUTPUT JOBS
  "$qx" reencode --from aes --to argon2id --key-env BENCH_AES_KEY --jobs "$3" --no-progress \
    --input "$1" >"$2"
}
separate_argon2id() {
  local n=$1 i
  for ((i = 0; i < n; i++)); do to_argon2id "$work/share.$n.$i" /dev/null 1 & done
  wait
}
echo
echo "reencode --from aes --to argon2id (m=19456, t=2), $argon2_rows rows, $cores cores"
printf '%6s %10s %14s %9s %11s %10s\n' jobs seconds rows/s speed-up efficiency separate
base=
for j in 1 "$cores"; do
  best=$(best_ns to_argon2id "$work/aes.few" "$work/argon2id.$j" "$j")
  [[ -z $base ]] && base=$best
  split -n "l/$j" -d -a 3 "$work/aes.few" "$work/part.$j."
  for ((i = 0; i < j; i++)); do mv "$(printf '%s/part.%d.%03d' "$work" "$j" "$i")" "$work/share.$j.$i"; done
  apart=$(best_ns separate_argon2id "$j")
  rm -f "$work"/share.*
  # Every string written is the form of its plaintext.
  paste -d , "$work/plain.few" <(sed 's/.*/"&"/' "$work/argon2id.$j") >"$work/check.csv"
  if ! "$qx" verify --method argon2id --csv --password-column 1 --stored-column 2 \
      --input "$work/check.csv" >"$work/verify.out"; then
    tail -n 3 "$work/verify.out"
    exit 1
  fi
  awk -v j="$j" -v ns="$best" -v base="$base" -v rows="$argon2_rows" -v apart="$apart" 'BEGIN {
    s = ns / 1e9; up = base / ns
    printf "%6d %10.3f %14.1f %8.2fx %10.0f%% %9.2fx\n", j, s, rows / s, up, 100 * up / j, base / apart
  }'
done
echo "aim: a speed-up of at least 0.7 x $cores = $(awk -v c="$cores" 'BEGIN { printf "%.1f", 0.7 * c }') with all cores"
