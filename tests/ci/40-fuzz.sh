#!/usr/bin/env bash
# Stage: every libFuzzer target (tests/fuzz) for 30 seconds, built with clang,
# AddressSanitizer and UndefinedBehaviorSanitizer through the fuzz preset in
# $QX_BUILD_ROOT/fuzz; each target is a CTest case (fuzz.<target>), run
# QX_JOBS at a time. A crash, leak, timeout or out-of-memory report fails it.
# FUZZ_CI_SECONDS changes the 30 seconds.
#
# Environment (set by tests/run-all.sh): QX_ROOT, QX_BUILD_ROOT, QX_JOBS,
# QX_JUNIT_DIR (JUnit files; default junit/ in the stage's build folder).
# Last line: "fuzz: N passed, N failed", one case per target.
set -u
# shellcheck source=stage.bash
source "$(dirname "${BASH_SOURCE[0]}")/stage.bash"
stage_begin fuzz
preset_build fuzz fuzz -DQX_FUZZ_SECONDS="${FUZZ_CI_SECONDS:-30}" && preset_test fuzz fuzz
finish
