#!/usr/bin/env bash
# Stage: the qxencode tool, built with warnings as errors, and its tests
# (CTest entries tool.*); then the same tests against a ThreadSanitizer build,
# since the tool converts on many threads and writes in input order.
#
# Environment (set by tests/run-all.sh): QX_ROOT, QX_BUILD_ROOT, QX_JOBS.
# Last line: "tool: N passed, N failed", over both builds.
set -u
root=${QX_ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}
out=${QX_BUILD_ROOT:-$root/build-ci}/tool
jobs=${QX_JOBS:-$(nproc 2>/dev/null || echo 2)}
mkdir -p "$out"

passed=0
failed=0
finish() {
  echo "tool: $passed passed, $failed failed"
  ((failed == 0))
  exit
}

for header in /usr/include/CLI/CLI.hpp /usr/include/csv.h /usr/include/sodium.h; do
  if [[ ! -e $header ]]; then
    echo "missing $header (packages libcli11-dev, libcsv-dev, libsodium-dev)"
    failed=$((failed + 1))
    finish
  fi
done

# tool_build NAME CMAKE-ARGS...: builds the tool and runs its tests; the CTest
# summary is reworded so that the test command counts the line at the end.
tool_build() {
  local name=$1
  shift
  local dir=$out/$name log=$out/$name-ctest.log
  echo "-- $name build"
  if ! cmake -S "$root" -B "$dir" -G Ninja -DQXENCODE_WERROR=ON -DQXENCODE_BUILD_TOOLS=ON \
         -DQXENCODE_BUILD_TESTS=ON "$@" >"$out/$name-configure.log" 2>&1 ||
     ! cmake --build "$dir" -j "$jobs" --target qxencode qxencode_tests qxencode_reference; then
    echo "FAILED: $name build (configure log: $out/$name-configure.log)"
    failed=$((failed + 1))
    return
  fi
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure -R '^tool\.' >"$log" 2>&1
  sed -E 's/([0-9]+)% tests passed, /\1% of tests passed, /' "$log"
  local line total bad
  line=$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
  if [[ -z $line ]]; then
    echo "FAILED: no test summary in the $name build"
    failed=$((failed + 1))
    return
  fi
  bad=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
  total=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\2/' <<<"$line")
  if ((total == 0)); then
    echo "FAILED: no tool test ran in the $name build"
    bad=1
  fi
  passed=$((passed + total - bad))
  failed=$((failed + bad))
}

tool_build release -DCMAKE_BUILD_TYPE=RelWithDebInfo
TSAN_OPTIONS=halt_on_error=1 tool_build tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQXENCODE_SANITIZE=thread -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
finish
