#!/usr/bin/env bash
# Stage: the tracked sources, through the format preset (tests/lint): every C
# and C++ file as clang-format writes it, no warning of shellcheck on any
# shell script, and none of mypy --strict on the Python package. One case
# each; a failure lists what to mend.
#
# Environment (set by tests/run-all.sh): QX_ROOT, QX_BUILD_ROOT, QX_JUNIT_DIR.
# Last line: "format: N passed, N failed".
set -u
# shellcheck source=stage.bash
source "$(dirname "${BASH_SOURCE[0]}")/stage.bash"
stage_begin format
configure() { cmake --preset format; }
build_step format configure && preset_test format format
finish
