#!/usr/bin/env bash
# Stage: every C and C++ source the repository tracks is as clang-format
# (the .clang-format at the root) would write it.
#
# Environment (set by tests/run-all.sh): QX_ROOT, QX_BUILD_ROOT, QX_JUNIT_DIR.
# One JUnit case; its failure lists the files to reformat. Last line:
# "format: N passed, N failed".
set -u
source "$(dirname "${BASH_SOURCE[0]}")/stage.bash"
stage_begin format
log=$out/format.log

result=pass
if ! command -v clang-format >/dev/null; then
  echo "missing clang-format (package clang-format)" >"$log"
  result=fail
else
  : >"$log"
  files=()
  mapfile -d '' files < <(git -C "$root" ls-files -z -- '*.c' '*.h' '*.cpp' '*.hpp')
  # No list (not a checkout, git missing) would check nothing.
  if ((${#files[@]} == 0)); then
    echo "no C or C++ sources listed by git in $root" >>"$log"
    result=fail
  fi
  for file in "${files[@]}"; do
    clang-format --dry-run --Werror "$root/$file" >/dev/null 2>&1 || {
      echo "not formatted: $file" >>"$log"
      result=fail
    }
  done
fi
cat "$log"
case_result clang-format "$result" "$log"
finish
