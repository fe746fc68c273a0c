#!/usr/bin/env bash
# Stage: every libFuzzer target (tests/fuzz) for about 30 seconds, built with
# clang, AddressSanitizer and UndefinedBehaviorSanitizer in
# $QX_BUILD_ROOT/fuzz. A crash, leak, timeout or out-of-memory report fails
# the stage. The targets run QX_JOBS at a time, so the stage takes 30 s per
# round of QX_JOBS targets.
#
# Environment (set by tests/run-all.sh): QX_ROOT, QX_BUILD_ROOT, QX_JOBS,
# QX_JUNIT_DIR (JUnit files, one per target; default junit/ in the stage's
# build folder). Last line: "fuzz: N passed, N failed", one count per target.
set -u
root=${QX_ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}
out=${QX_BUILD_ROOT:-$root/build-ci}/fuzz
junit=${QX_JUNIT_DIR:-$out/junit}
mkdir -p "$junit"
FUZZ_SECONDS=${FUZZ_CI_SECONDS:-30} FUZZ_JOBS=${QX_JOBS:-$(nproc 2>/dev/null || echo 2)} \
  FUZZ_BUILD=$out FUZZ_MERGE=0 FUZZ_TARGETS="" FUZZ_JUNIT="$junit/fuzz.xml" \
  exec bash "$root/tests/fuzz/campaign.sh"
