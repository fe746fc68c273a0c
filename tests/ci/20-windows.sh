#!/usr/bin/env bash
# Stage: the 32-bit Windows DLL, cross-built with mingw-w64 and tested under
# wine, once with the default calling convention and once with __stdcall.
#
#   1. The default build compiles the DLL, the unit suite and the host
#      programs; the unit suite runs under wine case by case, then every
#      other test: the DLL's export and import tables, the stored forms of
#      both hosts against tests/golden/stored_forms.txt, and the installed
#      header's calling convention.
#   2. The __stdcall build compiles the DLL and the host programs and runs
#      the DLL's tests. The calling convention changes only the exports,
#      which these cover; the unit suite links the functions in directly.
#
# Environment (set by tests/run-all.sh): QX_ROOT, QX_BUILD_ROOT, QX_JOBS,
# QX_JUNIT_DIR (JUnit files; default junit/ in the stage's build folder).
# Last line: "windows: N passed, N failed", from the JUnit files.
set -u
source "$(dirname "${BASH_SOURCE[0]}")/stage.bash"
stage_begin windows
toolchain=$root/cmake/toolchain-mingw-i686.cmake
prefix=$out/wine-prefix

missing=()
for tool in i686-w64-mingw32-g++-posix i686-w64-mingw32-objdump wine wineboot pkg-config; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
if ((${#missing[@]})); then
  echo "missing ${missing[*]} (packages g++-mingw-w64-i686, wine, wine32:i386, pkg-config)" |
    tee "$out/prerequisites.log"
  case_result prerequisites fail "$out/prerequisites.log"
  finish
fi

# --- wine prefix, created once before any test runs in parallel -------------
echo "-- wine prefix $prefix"
if ! "$root/cmake/wine-run.sh" "$prefix" --init >"$out/wine-prefix.log" 2>&1; then
  cat "$out/wine-prefix.log"
  case_result wine-prefix fail "$out/wine-prefix.log"
  finish
fi

# --- the two Windows builds --------------------------------------------------
windows_build() {
  local name=$1 stdcall=$2 scope=$3
  local dir=$out/$name
  local targets="" tests=(-E '^qx_unit_tests$')
  if [[ $scope == dll ]]; then
    targets="QXEncodeCli qx_host_loader qx_stored_forms"
    tests=(-R '^(windows|golden)\.')
  fi
  stage_build "$name" "$dir" "$targets" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DQXENCODE_STDCALL="$stdcall" -DQXENCODE_BUILD_TOOLS=OFF \
    -DQX_WINEPREFIX="$prefix" || return

  if [[ $scope == all ]]; then
    # The unit suite writes its own report, one case per test.
    local report=$junit/windows-$name-unit.xml
    rm -f "$report"
    (cd "$junit" && "$root/cmake/wine-run.sh" "$prefix" "$dir/tests/qx_unit_tests.exe" \
       --gtest_output="xml:$(basename "$report")") >"$out/$name-unit.log" 2>&1
    local rc=$?
    grep -E '^\[  (FAILED|PASSED) |^\[==========\]' "$out/$name-unit.log"
    if [[ ! -s $report ]]; then
      echo "FAILED: the unit suite wrote no report (exit $rc; log: $out/$name-unit.log)"
      case_result "$name-unit-suite" fail "$out/$name-unit.log"
    elif ((rc != 0)) && ! grep -q '<failure' "$report"; then
      case_result "$name-unit-suite-exit" fail "$out/$name-unit.log"
    fi
  fi

  stage_ctest "$name" "$dir" "${tests[@]}"
}

windows_build cdecl OFF all
windows_build stdcall ON dll
finish
