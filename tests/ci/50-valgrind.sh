#!/usr/bin/env bash
# Stage: the unit suite under valgrind's memcheck through CTest
# (`ctest -T memcheck`, the valgrind preset: a Debug build without
# sanitizers in $QX_BUILD_ROOT/valgrind). Each test is a case of its own, and
# fails on its own failure, a memcheck error or a definite or indirect leak.
# The 32-thread stress test runs too: memcheck serialises the threads, which
# costs about ten seconds, and it is the test that reaches every export from
# many threads at once.
#
# Environment (set by tests/run-all.sh): QX_ROOT, QX_BUILD_ROOT, QX_JOBS,
# QX_JUNIT_DIR (JUnit files; default junit/ in the stage's build folder).
# Last line: "valgrind: N passed, N failed", from the JUnit files.
set -u
# shellcheck source=stage.bash
source "$(dirname "${BASH_SOURCE[0]}")/stage.bash"
stage_begin valgrind

if ! command -v valgrind >/dev/null; then
  echo "missing valgrind (package valgrind)" | tee "$out/prerequisites.log"
  case_result prerequisites fail "$out/prerequisites.log"
  finish
fi
preset_build debug valgrind || finish

# The preset's one test, memcheck.unit, runs the memcheck and writes its
# cases; its own case would count the suite twice.
report=$junit/valgrind-memcheck.xml
rm -f "$report"
log=$out/memcheck.log
(cd "$root" && QX_JOBS=$jobs QX_MEMCHECK_JUNIT=$report ctest --preset valgrind) >"$log" 2>&1
rc=$?
grep -E 'MemCheck: #|Memory checking results|Defects:|tests passed|memcheck: ' "$log"
if [[ ! -s $report ]]; then
  echo "FAILED: memcheck wrote no report (exit $rc; log: $log)"
  case_result memcheck-report fail "$log"
elif ((rc != 0)) && ! grep -q '<failure' "$report"; then
  case_result memcheck-exit fail "$log"
fi
finish
