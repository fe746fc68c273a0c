#!/usr/bin/env bash
# Stage: every C and C++ source the repository tracks is as clang-format
# (the .clang-format at the root) would write it.
#
# Environment (set by tests/run-all.sh): QX_ROOT, QX_BUILD_ROOT, QX_JUNIT_DIR.
# One JUnit case; its failure lists the files to reformat. Last line:
# "format: N passed, N failed".
set -u
root=${QX_ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}
out=${QX_BUILD_ROOT:-$root/build-ci}/format
junit=${QX_JUNIT_DIR:-$out/junit}
mkdir -p "$out" "$junit"
junit_py=(/usr/bin/python3 "$root/tests/ci/junit.py")
log=$out/format.log

status=pass
if ! command -v clang-format >/dev/null; then
  echo "missing clang-format (package clang-format)" >"$log"
  status=fail
else
  : >"$log"
  files=()
  mapfile -d '' files < <(git -C "$root" ls-files -z -- '*.c' '*.h' '*.cpp' '*.hpp')
  # No list (not a checkout, git missing) would check nothing.
  if ((${#files[@]} == 0)); then
    echo "no C or C++ sources listed by git in $root" >>"$log"
    status=fail
  fi
  for file in "${files[@]}"; do
    clang-format --dry-run --Werror "$root/$file" >/dev/null 2>&1 || {
      echo "not formatted: $file" >>"$log"
      status=fail
    }
  done
fi
cat "$log"
"${junit_py[@]}" case "$junit/format.xml" format clang-format "$status" "$log"
echo "format: $("${junit_py[@]}" count "$junit" | tail -n 1)"
[[ $status == pass ]]
