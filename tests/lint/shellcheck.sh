#!/usr/bin/env bash
# Every shell script that git tracks under ROOT is clean under shellcheck
# (the root's .shellcheckrc), following the files it sources: each names
# them in a source= directive.
#
#   bash tests/lint/shellcheck.sh ROOT
#
# Not yet: the migration's tests and the old harness in tests/tool/, which
# are being rewritten.
set -u
root=$1
command -v shellcheck >/dev/null || { echo "missing shellcheck (package shellcheck)"; exit 1; }
files=()
while IFS= read -r -d '' file; do
  case $file in
    tests/tool/migrate/* | tests/tool/lib.sh) continue ;;
  esac
  files+=("$file")
done < <(git -C "$root" ls-files -z -- '*.sh' '*.bash' '*.bats' .ci/run)
((${#files[@]})) || { echo "no shell scripts listed by git in $root"; exit 1; }
cd "$root" || exit 1
shellcheck "${files[@]}"
status=$?
echo "${#files[@]} scripts checked"
exit "$status"
