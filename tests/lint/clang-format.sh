#!/usr/bin/env bash
# Every C and C++ file that git tracks under ROOT is as clang-format writes it.
#
#   bash tests/lint/clang-format.sh ROOT
set -u
root=$1
command -v clang-format >/dev/null || { echo "missing clang-format (package clang-format)"; exit 1; }
files=()
mapfile -d '' files < <(git -C "$root" ls-files -z -- '*.c' '*.h' '*.cpp' '*.hpp')
# No list (not a checkout, git missing) would check nothing.
((${#files[@]})) || { echo "no C or C++ sources listed by git in $root"; exit 1; }
status=0
for file in "${files[@]}"; do
  clang-format --dry-run --Werror "$root/$file" >/dev/null 2>&1 || {
    echo "not formatted: $file"
    status=1
  }
done
echo "${#files[@]} files checked"
exit "$status"
