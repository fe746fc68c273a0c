#!/usr/bin/env bash
# A long fuzz campaign by hand: the fuzz preset's build, each target run for
# FUZZ_SECONDS as its CTest case (fuzz.<target>), FUZZ_JOBS at a time. The
# test command's fuzz stage is the same build and cases, 30 s each
# (`cmake --workflow --preset fuzz`).
#
#   FUZZ_SECONDS=3600 bash tests/fuzz/campaign.sh
#
# Environment:
#   FUZZ_SECONDS  seconds per target (default 600)
#   FUZZ_JOBS     targets run at once (default: the number of cores)
#   FUZZ_BUILD    build directory (default build-fuzz/campaign in the tree)
#   FUZZ_TARGETS  names to run, space-separated (default: every target)
#   FUZZ_MERGE    1: merge what the run found into tests/fuzz/corpus
#
# Each target starts from its committed seeds (tests/fuzz/corpus/<target>)
# and keeps its working corpus in $FUZZ_BUILD/tests/fuzz/corpus/<target>, so
# a second campaign goes on where the first stopped. A crash, leak, timeout or
# out-of-memory report fails the target; its input is kept under
# $FUZZ_BUILD/tests/fuzz/findings/<target>/.
set -u
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
seconds=${FUZZ_SECONDS:-600}
jobs=${FUZZ_JOBS:-$(nproc 2>/dev/null || echo 2)}
build=${FUZZ_BUILD:-$root/build-fuzz/campaign}
fuzz=$build/tests/fuzz

cd "$root" || exit
cmake --preset fuzz -B "$build" -DQX_FUZZ_SECONDS="$seconds" >/dev/null &&
  cmake --build "$build" -j "$jobs" --target qx_fuzz || exit

selected=()
if [[ -n ${FUZZ_TARGETS:-} ]]; then
  read -r -a names <<<"$FUZZ_TARGETS"
  selected=(-R "^fuzz\\.($(IFS='|' && echo "${names[*]}"))\$")
fi
ctest --test-dir "$build" -L '^fuzz$' -j "$jobs" --output-on-failure "${selected[@]}"
rc=$?

if [[ ${FUZZ_MERGE:-0} == 1 ]]; then
  for corpus in "$fuzz"/corpus/*/; do
    name=$(basename "$corpus")
    "$fuzz/$name" -merge=1 "$root/tests/fuzz/corpus/$name" "$corpus" >"$fuzz/$name.merge.log" 2>&1 &&
      echo "merged into tests/fuzz/corpus/$name"
  done
fi
exit "$rc"
