#!/usr/bin/env bash
# Builds the fuzz targets and runs each for FUZZ_SECONDS, FUZZ_JOBS at a time.
# Used by hand for long campaigns, and by the test command's fuzz stage for
# its bounded run:
#
#   FUZZ_SECONDS=3600 bash tests/fuzz/campaign.sh
#
# Environment:
#   FUZZ_SECONDS  seconds per target (default 600)
#   FUZZ_JOBS     targets run at once (default: the number of cores)
#   FUZZ_BUILD    build directory (default build-fuzz/campaign in the tree)
#   FUZZ_TARGETS  names to run (default: every target the build lists)
#   FUZZ_MERGE    1: merge what the run found into tests/fuzz/corpus
#   FUZZ_JUNIT    a JUnit XML file to write, one case per target
#
# Each target starts from its committed seeds (tests/fuzz/corpus/<target>)
# and keeps its working corpus in $FUZZ_BUILD/corpus/<target>, so a second
# campaign goes on where the first stopped. Any crash, leak, timeout or
# out-of-memory report fails the target; its input is kept under
# $FUZZ_BUILD/findings/<target>/, which each run empties first so that only
# its own findings count. The last line reads "fuzz: N passed, N failed",
# one count per target.
set -u
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
seconds=${FUZZ_SECONDS:-600}
jobs=${FUZZ_JOBS:-$(nproc 2>/dev/null || echo 2)}
build=${FUZZ_BUILD:-$root/build-fuzz/campaign}
mkdir -p "$build"

echo "-- building the fuzz targets in $build"
if ! cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQXENCODE_WERROR=ON \
       -DQXENCODE_BUILD_FUZZ=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
       -DQXENCODE_BUILD_TESTS=OFF -DQXENCODE_BUILD_TOOLS=OFF >"$build/configure.log" 2>&1 ||
   ! cmake --build "$build" -j "$jobs" --target qx_fuzz; then
  echo "FAILED: fuzz build (configure log: $build/configure.log)"
  if [[ -n ${FUZZ_JUNIT:-} ]]; then
    /usr/bin/python3 "$root/tests/ci/junit.py" case "$FUZZ_JUNIT" fuzz build fail \
      "$build/configure.log"
  fi
  echo "fuzz: 0 passed, 1 failed"
  exit 1
fi

# The targets that tests/fuzz/CMakeLists.txt builds, one name a line.
targets=()
if [[ -n ${FUZZ_TARGETS:-} ]]; then
  read -r -a targets <<<"$FUZZ_TARGETS"
else
  mapfile -t targets <"$build/tests/fuzz/targets.txt"
fi
if ((${#targets[@]} == 0)); then
  echo "FAILED: no fuzz target listed in $build/tests/fuzz/targets.txt"
  echo "fuzz: 0 passed, 1 failed"
  exit 1
fi
rm -rf "$build/findings"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:halt_on_error=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

# run_target NAME: one libFuzzer run; its log ends in the final statistics.
run_target() {
  local name=$1
  local corpus=$build/corpus/$name findings=$build/findings/$name
  mkdir -p "$corpus" "$findings"
  cp -n "$root/tests/fuzz/corpus/$name/"* "$corpus/" 2>/dev/null
  "$build/tests/fuzz/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" >"$build/$name.log" 2>&1
  echo $? >"$build/$name.rc"
}

echo "-- ${#targets[@]} targets, $seconds s each, $jobs at a time"
for name in "${targets[@]}"; do
  rm -f "$build/$name.rc"
  while (($(jobs -rp | wc -l) >= jobs)); do wait -n; done
  run_target "$name" &
done
wait

passed=0
failed=0
total=0
cases=()
for name in "${targets[@]}"; do
  rc=$(cat "$build/$name.rc" 2>/dev/null || echo 1)
  runs=$(grep -oE 'stat::number_of_executed_units: [0-9]+' "$build/$name.log" | grep -oE '[0-9]+$')
  runs=${runs:-0}
  total=$((total + runs))
  found=$(find "$build/findings/$name" -type f | wc -l)
  if [[ $rc == 0 && $found == 0 ]]; then
    passed=$((passed + 1))
    cases+=("$name|pass")
    printf '%-24s %12d executions  ok\n' "$name" "$runs"
  else
    cases+=("$name|fail")
    failed=$((failed + 1))
    printf '%-24s %12d executions  FAILED (exit %s, %d finding(s), log %s)\n' "$name" "$runs" \
      "$rc" "$found" "$build/$name.log"
    grep -E -m 3 'ERROR:|check failed|SUMMARY:' "$build/$name.log" | sed 's/^/    /'
  fi
done
echo "executions in total: $total"

if [[ -n ${FUZZ_JUNIT:-} ]]; then
  # One file per target, gathered by the reader of the folder.
  for c in "${cases[@]}"; do
    name=${c%%|*}
    /usr/bin/python3 "$root/tests/ci/junit.py" case "${FUZZ_JUNIT%.xml}-$name.xml" fuzz "$name" \
      "${c#*|}" "$build/$name.log"
  done
fi

if [[ ${FUZZ_MERGE:-0} == 1 ]]; then
  for name in "${targets[@]}"; do
    "$build/tests/fuzz/$name" -merge=1 "$root/tests/fuzz/corpus/$name" "$build/corpus/$name" \
      >"$build/$name.merge.log" 2>&1 && echo "merged into tests/fuzz/corpus/$name"
  done
fi

echo "fuzz: $passed passed, $failed failed"
((failed == 0))
