#!/usr/bin/env bash
# Stage: every libFuzzer target (tests/fuzz) for about 30 seconds, built with
# clang, AddressSanitizer and UndefinedBehaviorSanitizer in
# $QX_BUILD_ROOT/fuzz. A crash, leak, timeout or out-of-memory report fails
# the stage. With 9 targets this takes 30 s per round of QX_JOBS targets:
# about 2.5 minutes on 2 cores.
#
# Environment (set by tests/run-all.sh): QX_ROOT, QX_BUILD_ROOT, QX_JOBS.
# Last line: "fuzz: N passed, N failed", one count per target.
set -u
root=${QX_ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}
out=${QX_BUILD_ROOT:-$root/build-ci}/fuzz
FUZZ_SECONDS=${FUZZ_CI_SECONDS:-30} FUZZ_JOBS=${QX_JOBS:-$(nproc 2>/dev/null || echo 2)} \
  FUZZ_BUILD=$out FUZZ_MERGE=0 FUZZ_TARGETS="" exec bash "$root/tests/fuzz/campaign.sh"
