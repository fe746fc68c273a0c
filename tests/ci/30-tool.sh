#!/usr/bin/env bash
# Stage: the qxencode tool, built with warnings as errors, and its tests
# (CTest entries tool.*), through the preset tool; then the same tests
# against a ThreadSanitizer build (the preset tool-tsan), since the tool
# converts on many threads and writes in input order. The builds hold the
# database tests too, with the crash tests' kill hook, for 35-databases.sh;
# the tool without it is tested by the release and asan-ubsan stages.
#
# Environment (set by tests/run-all.sh): QX_ROOT, QX_BUILD_ROOT, QX_JOBS,
# QX_JUNIT_DIR (JUnit files; default junit/ in the stage's build folder).
# Last line: "tool: N passed, N failed", over both builds, from the JUnit files.
set -u
# shellcheck source=stage.bash
source "$(dirname "${BASH_SOURCE[0]}")/stage.bash"
stage_begin tool

for header in /usr/include/CLI/CLI.hpp /usr/include/csv.h /usr/include/sodium.h; do
  if [[ ! -e $header ]]; then
    echo "missing $header (packages libcli11-dev, libcsv-dev, libsodium-dev)" | tee "$out/prerequisites.log"
    case_result prerequisites fail "$out/prerequisites.log"
    finish
  fi
done

preset_build release tool && preset_test release tool
preset_build tsan tool-tsan && preset_test tsan tool-tsan
finish
