#!/usr/bin/env bash
# Stage: the qxencode tool, built with warnings as errors, and its tests
# (CTest entries tool.*); then the same tests against a ThreadSanitizer build,
# since the tool converts on many threads and writes in input order.
#
# Environment (set by tests/run-all.sh): QX_ROOT, QX_BUILD_ROOT, QX_JOBS,
# QX_JUNIT_DIR (JUnit files; default junit/ in the stage's build folder).
# Last line: "tool: N passed, N failed", over both builds, from the JUnit files.
set -u
source "$(dirname "${BASH_SOURCE[0]}")/stage.bash"
stage_begin tool

for header in /usr/include/CLI/CLI.hpp /usr/include/csv.h /usr/include/sodium.h; do
  if [[ ! -e $header ]]; then
    echo "missing $header (packages libcli11-dev, libcsv-dev, libsodium-dev)" | tee "$out/prerequisites.log"
    case_result prerequisites fail "$out/prerequisites.log"
    finish
  fi
done

# tool_build NAME CMAKE-ARGS...: builds the tool and runs its tests.
tool_build() {
  local name=$1
  shift
  stage_build "$name" "$out/$name" "qxencode qxencode_tests qxencode_reference" \
    -DQXENCODE_BUILD_TOOLS=ON -DQXENCODE_BUILD_TESTS=ON "$@" &&
    stage_ctest "$name" "$out/$name" -R '^tool\.'
}

tool_build release -DCMAKE_BUILD_TYPE=RelWithDebInfo
TSAN_OPTIONS=halt_on_error=1 tool_build tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQXENCODE_SANITIZE=thread -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
finish
