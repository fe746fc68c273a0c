#!/usr/bin/env bash
# Stage: the 32-bit Windows DLL, cross-built with mingw-w64 and tested under
# wine, once with the default calling convention and once with __stdcall.
#
#   1. A native build of the library runs tests/host/known_answers.cpp: the
#      expected lines.
#   2. The default build compiles the DLL, the unit suite and the two host
#      programs and runs all their tests under wine: unit suite, export and
#      import table of the DLL, host lines against the native ones.
#   3. The __stdcall build compiles the DLL and the host programs and runs the
#      DLL's tests. The calling convention changes only the exports, which
#      these cover; the unit suite links the functions in directly.
#
# Environment (set by tests/run-all.sh): QX_ROOT, QX_BUILD_ROOT, QX_JOBS.
# Last line: "windows: N passed, N failed", N counting the unit suite's
# cases one by one and every other test of both builds.
set -u
root=${QX_ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}
out=${QX_BUILD_ROOT:-$root/build-ci}/windows
jobs=${QX_JOBS:-$(nproc 2>/dev/null || echo 2)}
toolchain=$root/cmake/toolchain-mingw-i686.cmake
prefix=$out/wine-prefix
expected=$out/known-answers.txt
mkdir -p "$out"

passed=0
failed=0
finish() {
  echo "windows: $passed passed, $failed failed"
  ((failed == 0))
  exit
}

for tool in i686-w64-mingw32-g++-posix i686-w64-mingw32-objdump wine wineboot; do
  if ! command -v "$tool" >/dev/null; then
    echo "missing $tool (packages g++-mingw-w64-i686, wine, wine32:i386)"
    failed=$((failed + 1))
  fi
done
((failed == 0)) || finish

# --- expected lines from the native build -----------------------------------
echo "-- native known answers"
native=$out/native
if cmake -S "$root" -B "$native" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQXENCODE_WERROR=ON \
     -DQXENCODE_BUILD_TESTS=OFF -DQXENCODE_BUILD_TOOLS=OFF >"$out/native-configure.log" 2>&1 &&
   cmake --build "$native" -j "$jobs" --target QXEncodeCli &&
   "${CXX:-c++}" -std=c++17 -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow \
     -Werror -I"$root/include" "$root/tests/host/known_answers.cpp" -o "$native/known_answers" \
     -L"$native" -lQXEncodeCli -Wl,-rpath,"$native" &&
   "$native/known_answers" >"$expected" && [[ -s $expected ]]; then
  echo "$(wc -l <"$expected") known-answer lines in $expected"
else
  echo "FAILED: no native known answers (configure log: $out/native-configure.log)"
  rm -f "$expected"
  failed=$((failed + 1))
  finish
fi

# --- wine prefix, created once before any test runs in parallel -------------
echo "-- wine prefix $prefix"
if ! "$root/cmake/wine-run.sh" "$prefix" --init; then
  failed=$((failed + 1))
  finish
fi

# --- the two Windows builds --------------------------------------------------
# ctest's own summary line is reworded in the log: the test command would
# otherwise count only the last CTest summary of this stage, not the sum.
windows_build() {
  local name=$1 stdcall=$2 scope=$3
  local dir=$out/$name log=$out/$name-ctest.log
  local targets=() tests=()
  if [[ $scope == dll ]]; then
    targets=(--target QXEncodeCli qx_host_loader qx_host_import_library)
    tests=(-R '^windows\.')
  fi
  echo "-- $name build (QXENCODE_STDCALL=$stdcall)"
  if ! cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
         -DCMAKE_BUILD_TYPE=Release -DQXENCODE_WERROR=ON -DQXENCODE_STDCALL="$stdcall" \
         -DQXENCODE_BUILD_TOOLS=OFF -DQX_WINEPREFIX="$prefix" -DQX_KNOWN_ANSWERS="$expected" ||
     ! cmake --build "$dir" -j "$jobs" "${targets[@]}"; then
    echo "FAILED: $name build"
    failed=$((failed + 1))
    return
  fi
  ctest --test-dir "$dir" -j "$jobs" -V "${tests[@]}" >"$log" 2>&1
  sed -E 's/([0-9]+)% tests passed, /\1% of tests passed, /' "$log" |
    grep -E '^[0-9]+: \[  (PASSED|FAILED) |Test +#|tests failed|calls agree|exports:|imports:'
  # The whole output of each failed test.
  local number
  sed -nE 's/^ *[0-9]+\/[0-9]+ Test +#([0-9]+): .*(Failed|Timeout|Not Run|Exception|Skipped).*/\1/p' "$log" |
    while read -r number; do
      echo "---- output of test #$number"
      grep -E "^$number: " "$log"
    done

  local entries_passed entries_failed unit_entry cases_passed=0 cases_failed=0
  entries_passed=$(grep -cE '^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed' "$log")
  entries_failed=$(grep -cE '^ *[0-9]+/[0-9]+ Test +#[0-9]+: .*(Failed|Timeout|Not Run|Exception|Skipped)' "$log")
  unit_entry=$(grep -E '^ *[0-9]+/[0-9]+ Test +#[0-9]+: qx_unit_tests ' "$log")
  local summary
  summary=$(grep -oE '\[  PASSED  \] [0-9]+ tests?' "$log" | tail -n 1 | grep -oE '[0-9]+')
  cases_passed=${summary:-0}
  summary=$(grep -oE '\[  FAILED  \] [0-9]+ tests?, listed below' "$log" | tail -n 1 |
            grep -oE '^\[  FAILED  \] [0-9]+' | grep -oE '[0-9]+$')
  cases_failed=${summary:-0}
  # The unit suite is one ctest entry; count its cases instead. A run that
  # ended without gtest's summary counts as one failure.
  if [[ $unit_entry == *Passed* ]]; then
    entries_passed=$((entries_passed - 1))
  elif [[ -n $unit_entry ]]; then
    entries_failed=$((entries_failed - 1))
    ((cases_failed > 0)) || cases_failed=1
  elif [[ $scope == all ]]; then
    echo "FAILED: the unit suite did not run"
    cases_failed=1
  fi
  local p=$((entries_passed + cases_passed)) f=$((entries_failed + cases_failed))
  if ((p + f == 0)); then
    echo "FAILED: no test ran in the $name build"
    f=1
  fi
  echo "$name build: $p passed, $f failed (log: $log)"
  passed=$((passed + p))
  failed=$((failed + f))
}

windows_build cdecl OFF all
windows_build stdcall ON dll
finish
