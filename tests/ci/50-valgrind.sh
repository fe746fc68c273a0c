#!/usr/bin/env bash
# Stage: the unit suite under valgrind's memcheck, from a Debug build without
# sanitizers in $QX_BUILD_ROOT/valgrind. Any memcheck error or any definite or
# indirect leak fails the stage. The 32-thread stress test runs too: memcheck
# serialises the threads, which costs about ten seconds, and it is the test
# that reaches every export from many threads at once.
#
# Environment (set by tests/run-all.sh): QX_ROOT, QX_BUILD_ROOT, QX_JOBS,
# QX_JUNIT_DIR (JUnit files; default junit/ in the stage's build folder).
# The suite writes its own report, one case per test; memcheck's verdict is
# one more case. Last line: "valgrind: N passed, N failed", from the JUnit
# files.
set -u
source "$(dirname "${BASH_SOURCE[0]}")/stage.bash"
stage_begin valgrind

if ! command -v valgrind >/dev/null; then
  echo "missing valgrind (package valgrind)" | tee "$out/prerequisites.log"
  case_result prerequisites fail "$out/prerequisites.log"
  finish
fi
stage_build debug "$out" qx_unit_tests -DCMAKE_BUILD_TYPE=Debug -DQXENCODE_BUILD_TOOLS=OFF ||
  finish

log=$out/memcheck.log
report=$junit/valgrind-unit.xml
rm -f "$report" "$out"/valgrind.[0-9]*.log
valgrind --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite,indirect \
  --log-file="$out/valgrind.%p.log" \
  "$out/tests/qx_unit_tests" --gtest_output="xml:$report" >"$log" 2>&1
rc=$?
grep -E '^\[  (FAILED|PASSED) |^\[==========\]' "$log"
cat "$out"/valgrind.*.log >"$out/valgrind.log" 2>/dev/null
rm -f "$out"/valgrind.[0-9]*.log
grep -E 'ERROR SUMMARY|definitely lost|indirectly lost|All heap blocks were freed' "$out/valgrind.log"

if [[ ! -s $report ]]; then
  echo "FAILED: the suite wrote no report (exit $rc; see $log)"
  case_result unit-suite fail "$log"
fi
# Definite and indirect leaks count among memcheck's errors.
if ! grep -q 'ERROR SUMMARY' "$out/valgrind.log" || grep -qE 'ERROR SUMMARY: [1-9]' "$out/valgrind.log"; then
  echo "FAILED: memcheck reported errors or leaks, or did not finish (see $out/valgrind.log)"
  case_result memcheck fail "$out/valgrind.log"
else
  case_result memcheck pass
  if ((rc != 0)) && [[ -s $report ]] && ! grep -q '<failure' "$report"; then
    case_result unit-suite-exit fail "$log"
  fi
fi
finish
