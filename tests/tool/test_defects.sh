#!/usr/bin/env bash
# One case per defect the tool once had, each of which failed before its
# mend. The cases live in defects/NN-name.sh, one file a defect: each defines
# a function and adds its row "NN|what it proves|function" to `cases`.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

cases=()
shopt -s nullglob
for file in "$here"/defects/*.sh; do
  # shellcheck source=/dev/null
  source "$file"
done
shopt -u nullglob
((${#cases[@]})) || fail "no defect cases found in $here/defects"

for row in "${cases[@]}"; do
  IFS='|' read -r number what function <<<"$row"
  before=$checks_failed
  mkdir -p "$work/case-$number" && cd "$work/case-$number" || exit 1
  "$function"
  cd "$work" || exit 1
  if ((checks_failed > before)); then
    echo "defect $number ($what): FAILING"
  else
    echo "defect $number ($what): ok"
  fi
done
finish
