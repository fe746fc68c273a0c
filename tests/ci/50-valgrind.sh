#!/usr/bin/env bash
# Stage: the unit suite under valgrind's memcheck, from a Debug build without
# sanitizers in $QX_BUILD_ROOT/valgrind. Any memcheck error or any definite or
# indirect leak fails the stage. The 32-thread stress test runs too: memcheck
# serialises the threads, which costs about ten seconds, and it is the test
# that reaches every export from many threads at once.
#
# Environment (set by tests/run-all.sh): QX_ROOT, QX_BUILD_ROOT, QX_JOBS.
# Last line: "valgrind: N passed, N failed", N counting the suite's cases; a
# run with memcheck errors but no failed case counts as one failure.
set -u
root=${QX_ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}
out=${QX_BUILD_ROOT:-$root/build-ci}/valgrind
jobs=${QX_JOBS:-$(nproc 2>/dev/null || echo 2)}
mkdir -p "$out"

if ! command -v valgrind >/dev/null; then
  echo "missing valgrind (package valgrind)"
  echo "valgrind: 0 passed, 1 failed"
  exit 1
fi
if ! cmake -S "$root" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQXENCODE_WERROR=ON \
       -DQXENCODE_BUILD_TOOLS=OFF >"$out/configure.log" 2>&1 ||
   ! cmake --build "$out" -j "$jobs" --target qx_unit_tests; then
  echo "FAILED: build (configure log: $out/configure.log)"
  echo "valgrind: 0 passed, 1 failed"
  exit 1
fi

log=$out/memcheck.log
valgrind --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite,indirect \
  --log-file="$out/valgrind.%p.log" \
  "$out/tests/qx_unit_tests" >"$log" 2>&1
status=$?
grep -E '^\[  (FAILED|PASSED) |^\[==========\]' "$log"
cat "$out"/valgrind.*.log >"$out/valgrind.log" 2>/dev/null
rm -f "$out"/valgrind.[0-9]*.log
grep -E 'ERROR SUMMARY|definitely lost|indirectly lost|All heap blocks were freed' "$out/valgrind.log"

passed=$(grep -oE '^\[  PASSED  \] [0-9]+' "$log" | grep -oE '[0-9]+$')
failed=$(grep -oE '^\[  FAILED  \] [0-9]+ tests?, listed below' "$log" | grep -oE '[0-9]+' | head -n 1)
passed=${passed:-0}
failed=${failed:-0}
if ((status != 0 && failed == 0)); then
  echo "FAILED: memcheck reported errors or leaks (exit $status; see $out/valgrind.log)"
  failed=1
fi
echo "valgrind: $passed passed, $failed failed"
((status == 0 && failed == 0))
