# Sourced by the stage scripts (not a stage itself: run-all.sh runs *.sh): `stage_begin NAME` sets root, out (the
# stage's build folder under $QX_BUILD_ROOT), jobs and junit (its JUnit
# folder, $QX_JUNIT_DIR from tests/run-all.sh or junit/ under out);
# case_result records a check that no test runner reports, and finish prints
# the stage's count from its JUnit files and exits with its status.
root=${QX_ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}
junit_py=(/usr/bin/python3 "$root/tests/ci/junit.py")

stage_begin() {
  stage=$1
  out=${QX_BUILD_ROOT:-$root/build-ci}/$stage
  jobs=${QX_JOBS:-$(nproc 2>/dev/null || echo 2)}
  junit=${QX_JUNIT_DIR:-$out/junit}
  mkdir -p "$out" "$junit"
  status=0
}

# case_result NAME pass|fail [DETAIL-FILE]
case_result() {
  "${junit_py[@]}" case "$junit/$stage-$1.xml" "$stage" "$1" "$2" "${3:-}"
  [[ $2 == pass ]] || status=1
}

finish() {
  echo "$stage: $("${junit_py[@]}" count "$junit" | tail -n 1)"
  "${junit_py[@]}" count "$junit" >/dev/null || status=1
  exit "$status"
}
