# Sourced by the stage scripts (not a stage itself: run-all.sh runs *.sh): `stage_begin NAME` sets root, out (the
# stage's build folder under $QX_BUILD_ROOT), jobs and junit (its JUnit
# folder, $QX_JUNIT_DIR from tests/run-all.sh or junit/ under out);
# stage_build and stage_ctest build and run tests with a failure of either
# recorded as a case; case_result records a check that no test runner
# reports, and finish prints the stage's count from its JUnit files and exits
# with its status.
root=${QX_ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}
junit_py=(/usr/bin/python3 "$root/tests/ci/junit.py")

stage_begin() {
  stage=$1
  out=${QX_BUILD_ROOT:-$root/build-ci}/$stage
  jobs=${QX_JOBS:-$(nproc 2>/dev/null || echo 2)}
  junit=${QX_JUNIT_DIR:-$out/junit}
  # A folder of its own holds no cases of an earlier run.
  [[ -z ${QX_JUNIT_DIR:-} ]] && rm -rf "$junit"
  mkdir -p "$out" "$junit"
  status=0
}

# case_result NAME pass|fail [DETAIL-FILE]
case_result() {
  "${junit_py[@]}" case "$junit/$stage-$1.xml" "$stage" "$1" "$2" "${3:-}"
  [[ $2 == pass ]] || status=1
}

# stage_build NAME DIR TARGETS CMAKE-ARGS...: configures DIR with warnings as
# errors and builds TARGETS (space-separated; empty: all). A failure is the
# case NAME-build, with its log, and returns 1.
stage_build() {
  local name=$1 dir=$2 log=$out/$1-build.log targets=()
  # shellcheck disable=SC2206 # the names are split on purpose
  [[ -n $3 ]] && targets=(--target $3)
  shift 3
  echo "-- $name build"
  if ! cmake -S "$root" -B "$dir" -G Ninja -DQXENCODE_WERROR=ON "$@" >"$log" 2>&1 ||
     ! cmake --build "$dir" -j "$jobs" "${targets[@]}" >>"$log" 2>&1; then
    echo "FAILED: $name build (log: $log)"
    case_result "$name-build" fail "$log"
    return 1
  fi
}

# stage_ctest NAME DIR CTEST-ARGS...: runs the selected tests of DIR into
# $junit/$stage-NAME.xml and prints their log; none run is a failure.
stage_ctest() {
  local name=$1 dir=$2 log=$out/$1-ctest.log xml=$junit/$stage-$1.xml
  shift 2
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure --output-junit "$xml" "$@" >"$log" 2>&1
  cat "$log"
  if ! grep -q '<testcase' "$xml" 2>/dev/null; then
    echo "FAILED: no test ran in the $name build"
    case_result "$name-tests" fail "$log"
  fi
}

finish() {
  echo "$stage: $("${junit_py[@]}" count "$junit" | tail -n 1)"
  "${junit_py[@]}" count "$junit" >/dev/null || status=1
  exit "$status"
}
