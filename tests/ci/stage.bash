# shellcheck shell=bash
# Sourced by the stage scripts and tests/run-all.sh (not a stage itself:
# run-all.sh runs *.sh). `stage_begin NAME` sets root, out (the stage's build
# folder under $QX_BUILD_ROOT), jobs and junit (its JUnit folder, $QX_JUNIT_DIR
# from tests/run-all.sh or junit/ under out); preset_build and preset_test
# configure, build and test through the presets of CMakePresets.json, with a
# failure recorded as a case; case_result records a check that no test runner
# reports, and finish prints the stage's count from its JUnit files and exits
# with its status.
root=${QX_ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}
junit_py=(/usr/bin/python3 "$root/tests/ci/junit.py")

# The presets build in build-ci/ of the source folder; QX_PRESET_ROOT, the
# path from there to $QX_BUILD_ROOT, moves them under it (the presets' macros
# have no default values, so the path is relative: unset, it is nothing).
preset_root() {
  local build_root=${QX_BUILD_ROOT:-$root/build-ci}
  QX_PRESET_ROOT=$(realpath -s -m --relative-to="$root/build-ci" "$build_root")
  export QX_PRESET_ROOT
}
preset_root

stage_begin() {
  stage=$1
  # Without "..": paths made from it are compared with the ones the
  # programs report.
  out=$(realpath -s -m "${QX_BUILD_ROOT:-$root/build-ci}/$stage")
  jobs=${QX_JOBS:-$(nproc 2>/dev/null || echo 2)}
  junit=${QX_JUNIT_DIR:-$out/junit}
  # A folder of its own holds no cases of an earlier run.
  [[ -z ${QX_JUNIT_DIR:-} ]] && rm -rf "$junit"
  mkdir -p "$out" "$junit"
  # Runners that write reports of their own (pytest, bats) look here.
  export QX_JUNIT_DIR=$junit
  status=0
}

# case_result NAME pass|fail [DETAIL-FILE]
case_result() {
  "${junit_py[@]}" case "$junit/$stage-$1.xml" "$stage" "$1" "$2" "${3:-}"
  [[ $2 == pass ]] || status=1
}

# build_step NAME COMMAND...: a configure and build; a failure is the case
# NAME-build, with its log, and returns 1.
build_step() {
  local name=$1 log=$out/$1-build.log
  shift
  echo "-- $name build"
  if ! (cd "$root" && "$@") >"$log" 2>&1; then
    echo "FAILED: $name build (log: $log)"
    case_result "$name-build" fail "$log"
    return 1
  fi
}

# test_step NAME CTEST-ARGS...: the selected tests into $junit/$stage-NAME.xml,
# their log printed; none run is a failure.
test_step() {
  local name=$1 log=$out/$1-ctest.log xml=$junit/$stage-$1.xml
  shift
  (cd "$root" && ctest "$@" -j "$jobs" --output-on-failure --output-junit "$xml") >"$log" 2>&1
  cat "$log"
  if ! grep -q '<testcase' "$xml" 2>/dev/null; then
    echo "FAILED: no test ran in the $name build"
    case_result "$name-tests" fail "$log"
  fi
}

# preset_build NAME PRESET [CMAKE-ARGS...]: configures and builds PRESET (its
# build preset names the targets). preset_test NAME PRESET [CTEST-ARGS...]:
# runs its test preset.
preset_steps() {
  local preset=$1
  shift
  cmake --preset "$preset" "$@" && cmake --build --preset "$preset" -j "$jobs"
}
preset_build() { build_step "$1" preset_steps "${@:2}"; }
preset_test() { test_step "$1" --preset "$2" "${@:3}"; }

finish() {
  echo "$stage: $("${junit_py[@]}" count "$junit" | tail -n 1)"
  "${junit_py[@]}" count "$junit" >/dev/null || status=1
  exit "$status"
}
