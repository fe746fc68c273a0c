#!/usr/bin/env bash
# The test command: installs what is missing, builds, and runs every test.
#
#   bash tests/run-all.sh
#
# Stages: an optimised build with warnings as errors, the same suite under
# AddressSanitizer + UndefinedBehaviorSanitizer, the concurrency tests under
# ThreadSanitizer, then every stage script under tests/ci/ (in name order).
# Each stage runs even when an earlier one failed; the exit status is non-zero
# if any failed. The last line counts the tests of every stage.
set -u
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
jobs=$(nproc 2>/dev/null || echo 2)
out="${QX_BUILD_ROOT:-$root/build-ci}"
mkdir -p "$out"

# --- packages -------------------------------------------------------------
packages=(cmake ninja-build g++ clang libclang-rt-14-dev pkg-config libgtest-dev googletest
          libbenchmark-dev libssl-dev valgrind libcli11-dev libcsv-dev
          g++-mingw-w64-i686 wine wine32:i386 postgresql libpq-dev libsqlite3-dev sqlite3)
bash "$root/tools/ensure-packages.sh" "${packages[@]}" || { echo "install failed"; exit 1; }

# --- bookkeeping ------------------------------------------------------------
failed_stages=()
total_passed=0
total_failed=0

# Adds the counts of a CTest summary (or a plain "N passed, N failed" line) in $1.
count_results() {
  local line
  line=$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$1" | tail -n 1)
  if [[ -n "$line" ]]; then
    local f t
    f=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
    t=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\2/' <<<"$line")
    total_passed=$((total_passed + t - f))
    total_failed=$((total_failed + f))
    return
  fi
  line=$(grep -E '^([A-Za-z-]+: )?[0-9]+ passed, [0-9]+ failed' "$1" | tail -n 1)
  if [[ -n "$line" ]]; then
    local p f
    p=$(sed -E 's/^([A-Za-z-]+: )?([0-9]+) passed, ([0-9]+) failed.*/\2/' <<<"$line")
    f=$(sed -E 's/^([A-Za-z-]+: )?([0-9]+) passed, ([0-9]+) failed.*/\3/' <<<"$line")
    total_passed=$((total_passed + p))
    total_failed=$((total_failed + f))
  fi
}

# run_stage NAME COMMAND...: runs a stage, keeps its log, records the outcome.
run_stage() {
  local name=$1
  shift
  local log="$out/$name.log"
  echo "== stage $name"
  if "$@" > >(tee "$log") 2>&1; then
    echo "== stage $name: ok"
  else
    echo "== stage $name: FAILED (log: $log)"
    failed_stages+=("$name")
  fi
  sleep 0.2  # let tee finish the log
  count_results "$log"
}

# build_and_test DIR CTEST-ARGS -- CMAKE-ARGS...
build_and_test() {
  local dir=$1
  shift
  local ctest_args=()
  while [[ $# -gt 0 && $1 != -- ]]; do ctest_args+=("$1"); shift; done
  shift
  cmake -S "$root" -B "$dir" -G Ninja -DQXENCODE_WERROR=ON "$@" &&
    cmake --build "$dir" -j "$jobs" &&
    ctest --test-dir "$dir" -j "$jobs" --output-on-failure "${ctest_args[@]}"
}

export QX_ROOT="$root" QX_BUILD_ROOT="$out" QX_JOBS="$jobs"

run_stage release build_and_test "$out/release" -- -DCMAKE_BUILD_TYPE=Release
asan_stage() {
  ASAN_OPTIONS=halt_on_error=1:detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    build_and_test "$out/asan" -- -DCMAKE_BUILD_TYPE=Debug -DQXENCODE_SANITIZE=address,undefined \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
}
tsan_stage() {
  TSAN_OPTIONS=halt_on_error=1 build_and_test "$out/tsan" -L concurrency -- \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQXENCODE_SANITIZE=thread \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQXENCODE_BUILD_TOOLS=OFF
}
run_stage asan-ubsan asan_stage
run_stage tsan tsan_stage

for stage in "$root"/tests/ci/*.sh; do
  [[ -e "$stage" ]] || continue
  name=$(basename "$stage" .sh)
  run_stage "$name" bash "$stage"
done

echo
if ((${#failed_stages[@]})); then
  echo "failed stages: ${failed_stages[*]}"
fi
echo "tests: $total_passed passed, $total_failed failed"
((${#failed_stages[@]} == 0))
