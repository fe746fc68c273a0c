#!/usr/bin/env bash
# The test command: installs what is missing, builds, and runs every test.
#
#   bash tests/run-all.sh
#
# Stages: an optimised build with warnings as errors, the same suite under
# AddressSanitizer + UndefinedBehaviorSanitizer, the concurrency tests under
# ThreadSanitizer, then every stage script under tests/ci/ (in name order).
# Each stage runs even when an earlier one failed; the exit status is non-zero
# if any failed.
#
# Counting: every stage writes JUnit XML into its own folder, exported to it
# as QX_JUNIT_DIR ($QX_BUILD_ROOT/junit/<stage>/, emptied first). The last
# line adds up the test cases of every *.xml there (tests/ci/junit.py); a
# stage that wrote no JUnit file, or failed without a failing case, counts as
# one failure.
set -u
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
jobs=${QX_JOBS:-$(nproc 2>/dev/null || echo 2)}
out="${QX_BUILD_ROOT:-$root/build-ci}"
mkdir -p "$out"

# --- packages -------------------------------------------------------------
packages=(cmake ninja-build g++ clang libclang-rt-14-dev pkg-config libgtest-dev googletest
          libbenchmark-dev libssl-dev openssl valgrind libcli11-dev libcsv-dev python3
          g++-mingw-w64-i686 wine wine32:i386 time postgresql libpq-dev libsqlite3-dev sqlite3
          mariadb-server libmariadb-dev
          python3-pytest python3-passlib python3-argon2 python3-dask python3-distributed
          python3-pandas python3-setuptools python3-pip python3-venv python3-wheel
          python3-cryptography python3-django mypy python3-typeshed
          libsodium-dev argon2 clang-format git
          mono-mcs mono-runtime fp-compiler fpc-source-3.2.2 bats)
bash "$root/tools/ensure-packages.sh" "${packages[@]}" || { echo "install failed"; exit 1; }

# --- bookkeeping ------------------------------------------------------------
failed_stages=()
total_passed=0
total_failed=0

junit_root="$out/junit"

# Adds the counts of the JUnit files in $1; $2 is the stage's exit status.
count_results() {
  local dir=$1 status=$2 line p f
  line=$(/usr/bin/python3 "$root/tests/ci/junit.py" count "$dir" | tail -n 1)
  if [[ ! $line =~ ^([0-9]+)\ passed,\ ([0-9]+)\ failed$ ]]; then
    echo "== cannot count the JUnit files in $dir: $line"
    p=0 f=1
  else
    p=${BASH_REMATCH[1]} f=${BASH_REMATCH[2]}
  fi
  if ((status != 0 && f == 0)); then
    echo "== the stage failed without a failing test case: counted as one failure"
    f=1
  fi
  echo "== counted: $p passed, $f failed"
  total_passed=$((total_passed + p))
  total_failed=$((total_failed + f))
}

# run_stage NAME COMMAND...: runs a stage with its own JUnit folder, keeps its
# log, records the outcome.
run_stage() {
  local name=$1
  shift
  local log="$out/$name.log"
  export QX_JUNIT_DIR="$junit_root/$name"
  rm -rf "$QX_JUNIT_DIR"
  mkdir -p "$QX_JUNIT_DIR"
  echo "== stage $name"
  # The pipeline ends when tee has written the whole log.
  "$@" 2>&1 | tee "$log"
  local status=${PIPESTATUS[0]}
  if ((status == 0)); then
    echo "== stage $name: ok"
  else
    echo "== stage $name: FAILED (log: $log)"
    failed_stages+=("$name")
  fi
  count_results "$QX_JUNIT_DIR" "$status"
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
    ctest --test-dir "$dir" -j "$jobs" --output-on-failure "${ctest_args[@]}" \
      --output-junit "$QX_JUNIT_DIR/ctest.xml"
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
# A failing case fails the command even where its stage exited 0.
((${#failed_stages[@]} == 0 && total_failed == 0))
