#!/usr/bin/env bash
# Every shell script that git tracks under ROOT is clean under shellcheck
# (the root's .shellcheckrc), following the files it sources: each names
# them in a source= directive.
#
#   bash tests/lint/shellcheck.sh ROOT
set -u
root=$1
command -v shellcheck >/dev/null || { echo "missing shellcheck (package shellcheck)"; exit 1; }
files=()
mapfile -d '' files < <(git -C "$root" ls-files -z -- '*.sh' '*.bash' '*.bats' .ci/run)
((${#files[@]})) || { echo "no shell scripts listed by git in $root"; exit 1; }
cd "$root" || exit 1
shellcheck "${files[@]}"
status=$?
echo "${#files[@]} scripts checked"
exit "$status"
