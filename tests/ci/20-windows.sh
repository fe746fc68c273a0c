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
# shellcheck source=stage.bash
source "$(dirname "${BASH_SOURCE[0]}")/stage.bash"
stage_begin windows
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

# One wine server for the whole stage, which each wine process would otherwise
# start anew once the last one has gone; its helper processes are started
# here, away from the output that ctest waits on.
WINEPREFIX=$(realpath -m "$prefix") wineserver -p </dev/null >/dev/null 2>&1
trap 'WINEPREFIX=$(realpath -m "$prefix") wineserver -k 2>/dev/null' EXIT
"$root/cmake/wine-run.sh" "$prefix" cmd /c exit </dev/null >/dev/null 2>&1

# --- the two Windows builds (presets windows-cdecl, windows-stdcall) ---------
windows_build() {
  local name=$1 scope=$2 dir=$out/$1
  preset_build "$name" "windows-$name" || return
  if [[ $scope == all ]]; then
    # The unit suite is one process under wine, which writes its own report
    # of one case per test (qx_unit_tests.xml beside it).
    local report=$dir/tests/qx_unit_tests.xml
    rm -f "$report"
    (cd "$root" && ctest --preset "windows-$name" -R '^qx_unit_tests$') >"$out/$name-unit.log" 2>&1
    local rc=$?
    grep -E '^\[  (FAILED|PASSED) |^\[==========\]' "$out/$name-unit.log"
    if [[ ! -s $report ]]; then
      echo "FAILED: the unit suite wrote no report (exit $rc; log: $out/$name-unit.log)"
      case_result "$name-unit-suite" fail "$out/$name-unit.log"
    else
      cp "$report" "$junit/windows-$name-unit.xml"
      if ((rc != 0)) && ! grep -q '<failure' "$report"; then
        case_result "$name-unit-suite-exit" fail "$out/$name-unit.log"
      fi
    fi
  fi
  preset_test "$name" "windows-$name" -E '^qx_unit_tests$'
}

windows_build cdecl all
windows_build stdcall dll
finish
