#!/usr/bin/env bash
# Stage: the .NET binding (bindings/dotnet) and the Pascal unit
# (bindings/pascal) against the library, their cases in
# tests/bindings/bindings.bats:
#
#   1. Builds the Linux library and both 32-bit Windows DLLs (cdecl and
#      stdcall), and the table of the header's size helpers (helpers.c).
#   2. Compiles the C# tests with mcs (run by mono, a dllmap naming the
#      library), and the Pascal tests with Free Pascal for Linux and, with
#      ppc386, for win32 in both conventions.
#   3. Runs the cases with bats, which reports one JUnit case each.
#
# ppc386 and its win32 units cannot be installed beside the amd64 toolchain
# (fp-compiler-3.2.2:i386 would remove binutils, gcc and clang): the compiler,
# a static binary, comes out of its package file (apt-get download, kept in
# the build folder), and the units are compiled from fpc-source-3.2.2.
#
# Environment (set by tests/run-all.sh): QX_ROOT, QX_BUILD_ROOT, QX_JOBS,
# QX_JUNIT_DIR. Last line: "bindings: N passed, N failed".
set -u
# shellcheck source=stage.bash
source "$(dirname "${BASH_SOURCE[0]}")/stage.bash"
stage_begin bindings
prefix=$out/wine-prefix
fpc_source=/usr/share/fpcsrc/3.2.2

# step NAME COMMAND...: a step whose failure is the case NAME, with its log.
step() {
  local name=$1 log=$out/$1.log
  shift
  echo "-- $name"
  if ! "$@" >"$log" 2>&1; then
    echo "FAILED: $name (log: $log)"
    tail -n 20 "$log"
    case_result "$name" fail "$log"
    return 1
  fi
}

missing=()
for tool in mcs mono fpc bats cc i686-w64-mingw32-g++-posix wine wineboot dpkg-deb timeout; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
[[ -d $fpc_source/rtl/win32 ]] || missing+=("$fpc_source")
if ((${#missing[@]})); then
  echo "missing ${missing[*]} (packages mono-mcs, mono-runtime, fp-compiler, fpc-source-3.2.2," \
    "bats, g++-mingw-w64-i686, wine, wine32:i386)" | tee "$out/prerequisites.log"
  case_result prerequisites fail "$out/prerequisites.log"
  finish
fi

# --- the libraries (presets bindings-linux, bindings-win-cdecl, bindings-win-stdcall)
preset_build linux bindings-linux
for convention in cdecl stdcall; do
  preset_build "win-$convention" "bindings-win-$convention"
done

helpers_table() {
  rm -f "$out/helpers" "$out/helpers-c.txt" &&
    cc -std=c99 -Wall -Wextra -Werror -I"$root/include" -I"$out/linux/include" \
      "$root/tests/bindings/helpers.c" -o "$out/helpers" && "$out/helpers" >"$out/helpers-c.txt"
}
step helpers-table helpers_table
golden_calls() {
  /usr/bin/python3 "$root/tests/bindings/golden_replay.py" calls \
    "$root/tests/golden/stored_forms.txt" >"$out/calls.txt"
}
step golden-calls golden_calls

# --- .NET ------------------------------------------------------------------------
# Each compile removes its program first: a failed one leaves none to test.
dotnet_build() {
  rm -rf "$out/dotnet" && mkdir -p "$out/dotnet" &&
    mcs -langversion:7 -warnaserror+ -out:"$out/dotnet/BindingTests.exe" \
      "$root/bindings/dotnet/QXEncodeCli.cs" "$root/tests/bindings/dotnet/BindingTests.cs" &&
    cat >"$out/dotnet/BindingTests.exe.config" <<EOF
<configuration>
  <dllmap dll="QXEncodeCli" target="$out/linux/libQXEncodeCli.so"/>
</configuration>
EOF
}
step dotnet-build dotnet_build

# --- Pascal for Linux --------------------------------------------------------------
pascal_linux_build() {
  rm -rf "$out/pascal-linux" && mkdir -p "$out/pascal-linux/units" &&
    fpc -Sew -FU"$out/pascal-linux/units" -FE"$out/pascal-linux" -Fu"$root/bindings/pascal" \
      -Fl"$out/linux" -k-rpath="$out/linux" "$root/tests/bindings/pascal/qxbindtest.pas"
}
step pascal-linux-build pascal_linux_build

# --- Pascal for win32 ------------------------------------------------------------------
fpc386=$out/fpc-i386
ppc386=$fpc386/root/usr/lib/i386-linux-gnu/fpc/3.2.2/ppc386

# The i386 compiler of the same version as the RTL sources, from its package
# (kept: a new version fetches it, and so rebuilds the units, again).
fetch_ppc386() (
  version=$(dpkg-query -W -f='${Version}' fpc-source-3.2.2) || exit
  [[ -x $ppc386 && $(cat "$fpc386/version" 2>/dev/null) == "$version" ]] && exit
  rm -rf "$fpc386" && mkdir -p "$fpc386" && cd "$fpc386" || exit
  # Without the i386 package lists of this version, once more after an update.
  apt-get download "fp-compiler-3.2.2:i386=$version" ||
    { apt-get update -q && apt-get download "fp-compiler-3.2.2:i386=$version"; } || exit
  dpkg-deb -x fp-compiler-3.2.2_*_i386.deb root && "$ppc386" -iV && echo "$version" >version
)

# The win32 units, compiled from the sources into the build folder (never
# beside the sources: each unit's -FU names where it goes).
build_rtl() {
  local rtl=$fpc_source/rtl units=$fpc386/units
  [[ -f $units/complete ]] && return
  rm -rf "$units" && mkdir -p "$units" || return
  local paths=() dir
  for dir in inc i386 x86 win win32 win/wininc objpas objpas/sysutils objpas/classes; do
    paths+=(-Fi"$rtl/$dir" -Fu"$rtl/$dir")
  done
  local ppc=("$ppc386" -n -Twin32 -Pi386 -O2 -FU"$units" -Fu"$units" "${paths[@]}")
  "${ppc[@]}" -Us -Sg "$rtl/win32/system.pp" && "${ppc[@]}" "$rtl/objpas/objpas.pp" &&
    "${ppc[@]}" -Sg "$rtl/win32/buildrtl.pp" && touch "$units/complete"
}

pascal_win32_build() {
  local convention=$1 defines=()
  [[ $convention == cdecl ]] && defines=(-dQX_CDECL)
  local dir=$out/pascal-win32/$convention
  rm -rf "$dir" && mkdir -p "$dir/units" &&
    "$ppc386" -n -Twin32 -Pi386 -Sew "${defines[@]}" -Fu"$fpc386/units" -Fu"$root/bindings/pascal" \
      -FU"$dir/units" -FE"$dir" -oqxbindtest.exe "$root/tests/bindings/pascal/qxbindtest.pas"
}

# One folder per DLL build, with both programs beside it.
wine_folders() {
  local dll program
  rm -rf "$out/wine"
  for dll in cdecl stdcall; do
    mkdir -p "$out/wine/$dll-dll" &&
      cp "$out/win-$dll/QXEncodeCli.dll" "$out/calls.txt" "$out/wine/$dll-dll/" || return
    for program in cdecl stdcall; do
      cp "$out/pascal-win32/$program/qxbindtest.exe" \
        "$out/wine/$dll-dll/qxbindtest-$program.exe" || return
    done
  done
}

step ppc386 fetch_ppc386 && step win32-rtl build_rtl &&
  step pascal-win32-cdecl-build pascal_win32_build cdecl &&
  step pascal-win32-stdcall-build pascal_win32_build stdcall &&
  step wine-folders wine_folders
# Created once, before the cases start wine.
step wine-prefix "$root/cmake/wine-run.sh" "$prefix" --init

# --- the guarantee table -------------------------------------------------------------------
# Its rows tagged "binding" through each binding's wrappers, checked by
# tests/bindings/guarantee_calls.py into one JUnit case a row and call.
guarantees=$root/tests/bindings/guarantee_calls.py
binding_rows() {
  local surface=$1 results=$out/guarantees-$1.txt log=$out/guarantees-$1.log
  shift
  echo "-- guarantees: $surface"
  if ! "$@" >"$results" 2>"$log"; then
    echo "FAILED: guarantees-$surface (log: $log)"
    tail -n 5 "$results" "$log"
    case_result "guarantees-$surface" fail "$log"
  fi
  /usr/bin/python3 "$guarantees" check "$results" "$surface" \
    "$junit/bindings-guarantees-$surface.xml" || status=1
}
guarantee_calls() {
  /usr/bin/python3 "$guarantees" calls >"$out/guarantee-calls.txt"
}
if step guarantee-calls guarantee_calls; then
  binding_rows dotnet timeout 120 mono "$out/dotnet/BindingTests.exe" guarantees \
    "$out/guarantee-calls.txt"
  binding_rows pascal-linux timeout 120 "$out/pascal-linux/qxbindtest" guarantees \
    "$out/guarantee-calls.txt"
  # One win32 run: the rows do not depend on the convention, which the cases below test.
  win32_rows() (
    set -o pipefail
    cp "$out/guarantee-calls.txt" "$out/wine/stdcall-dll/" && cd "$out/wine/stdcall-dll" &&
      timeout 300 "$root/cmake/wine-run.sh" "$prefix" qxbindtest-stdcall.exe guarantees \
        guarantee-calls.txt | tr -d '\r'
  )
  binding_rows pascal-win32 win32_rows
fi

# --- the cases ---------------------------------------------------------------------------
echo "-- bats"
QX_ROOT=$root QX_BINDINGS_OUT=$out QX_BINDINGS_PREFIX=$prefix QX_JUNIT_DIR=$junit \
  bash "$root/tests/support/run-bats.sh" bindings "$root/tests/bindings/bindings.bats" || {
  status=1
  [[ -e $junit/bats-bindings.xml ]] || case_result bats-report fail
}
finish
