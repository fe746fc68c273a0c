#!/usr/bin/env bash
# The test command: installs what is missing, builds, and runs every test.
#
#   bash tests/run-all.sh
#
# Stages: the workflows of the presets release, asan (AddressSanitizer +
# UndefinedBehaviorSanitizer) and tsan (the concurrency tests under
# ThreadSanitizer), then every stage script under tests/ci/ (in name order),
# each of which calls its presets too (CMakePresets.json). Each stage runs
# even when an earlier one failed; the exit status is non-zero if any failed.
#
# Counting: every stage writes JUnit XML into its own folder, exported to it
# as QX_JUNIT_DIR ($QX_BUILD_ROOT/junit/<stage>/, emptied first). The closing
# lines name every failed case (stage, JUnit file, case) and add up the test
# cases of every *.xml there (tests/ci/junit.py); a stage that wrote no JUnit
# file, or failed without a failing case, counts as one failure.
set -u
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root" || exit 1
jobs=${QX_JOBS:-$(nproc 2>/dev/null || echo 2)}
out="${QX_BUILD_ROOT:-$root/build-ci}"
mkdir -p "$out"

# --- packages -------------------------------------------------------------
packages=(cmake ninja-build g++ clang libclang-rt-14-dev pkg-config libgtest-dev googletest
          libbenchmark-dev libssl-dev openssl valgrind libcli11-dev libcsv-dev python3
          g++-mingw-w64-i686 wine wine32:i386 time postgresql libpq-dev libsqlite3-dev sqlite3
          mariadb-server libmariadb-dev
          python3-pytest python3-passlib python3-argon2 python3-dask python3-distributed
          python3-pandas python3-setuptools python3-pip python3-venv python3-wheel
          python3-cryptography python3-django mypy python3-typeshed
          libsodium-dev argon2 clang-format git
          mono-mcs mono-runtime fp-compiler fpc-source-3.2.2 bats bats-assert bats-support shellcheck)
bash "$root/tools/ensure-packages.sh" "${packages[@]}" || { echo "install failed"; exit 1; }

# --- bookkeeping ------------------------------------------------------------
failed_stages=()
total_passed=0
total_failed=0

junit_root="$out/junit"

failed_cases=()

# Adds the counts of the JUnit files in $1 and the names of its failed cases;
# $2 is the stage's exit status.
count_results() {
  local dir=$1 status=$2 report line p f failed
  report=$(/usr/bin/python3 "$root/tests/ci/junit.py" count "$dir")
  line=$(tail -n 1 <<<"$report")
  while IFS= read -r failed; do
    failed_cases+=("${dir##*/}: ${failed#failed: }")
  done < <(grep '^failed: ' <<<"$report")
  if [[ ! $line =~ ^([0-9]+)\ passed,\ ([0-9]+)\ failed$ ]]; then
    echo "== cannot count the JUnit files in $dir: $line"
    p=0 f=1
  else
    p=${BASH_REMATCH[1]} f=${BASH_REMATCH[2]}
  fi
  if ((status != 0 && f == 0)); then
    echo "== the stage failed without a failing test case: counted as one failure"
    f=1
  fi
  echo "== counted: $p passed, $f failed"
  total_passed=$((total_passed + p))
  total_failed=$((total_failed + f))
}

# run_stage NAME COMMAND...: runs a stage with its own JUnit folder, keeps its
# log, records the outcome.
run_stage() {
  local name=$1
  shift
  local log="$out/$name.log"
  export QX_JUNIT_DIR="$junit_root/$name"
  rm -rf "$QX_JUNIT_DIR"
  mkdir -p "$QX_JUNIT_DIR"
  echo "== stage $name"
  # The pipeline ends when tee has written the whole log.
  "$@" 2>&1 | tee "$log"
  local status=${PIPESTATUS[0]}
  if ((status == 0)); then
    echo "== stage $name: ok"
  else
    echo "== stage $name: FAILED (log: $log)"
    failed_stages+=("$name")
  fi
  count_results "$QX_JUNIT_DIR" "$status"
}

export QX_ROOT="$root" QX_BUILD_ROOT="$out" QX_JOBS="$jobs"
# shellcheck source=ci/stage.bash
source "$root/tests/ci/stage.bash"

# preset_stage NAME: the workflow of preset NAME (configure, build, test), in
# $QX_BUILD_ROOT/NAME, as `cmake --workflow --preset NAME` runs it.
preset_stage() (
  stage_begin "$1"
  preset_build "$1" "$1" && preset_test "$1" "$1"
  finish
)
run_stage release preset_stage release
run_stage asan-ubsan preset_stage asan
run_stage tsan preset_stage tsan

for stage in "$root"/tests/ci/*.sh; do
  [[ -e "$stage" ]] || continue
  name=$(basename "$stage" .sh)
  run_stage "$name" bash "$stage"
done

echo
if ((${#failed_stages[@]})); then
  echo "failed stages: ${failed_stages[*]}"
fi
if ((${#failed_cases[@]})); then
  echo "failed cases (stage: JUnit file: case):"
  printf '  %s\n' "${failed_cases[@]}"
fi
echo "tests: $total_passed passed, $total_failed failed"
# A failing case fails the command even where its stage exited 0.
((${#failed_stages[@]} == 0 && total_failed == 0))
