#!/usr/bin/env bats
# The .NET binding and the Pascal unit against the built library, one case a
# behaviour. tests/ci/25-bindings.sh builds what they run and names it:
#   QX_ROOT             the repository
#   QX_BINDINGS_OUT     the stage's build folder: libraries, test programs,
#                       calls.txt (the golden calls, tests/bindings/golden_replay.py)
#                       and helpers-c.txt (the header's size helpers, helpers.c)
#   QX_BINDINGS_PREFIX  the wine prefix for the win32 programs

setup() {
  out=$QX_BINDINGS_OUT
  golden=$QX_ROOT/tests/golden/stored_forms.txt
  results=$BATS_TEST_TMPDIR/results.txt
}

# check SURFACE...: the replay's lines in $results against the golden file.
check() {
  /usr/bin/python3 "$QX_ROOT/tests/bindings/golden_replay.py" check "$golden" "$results" "$@"
}

dotnet() {
  timeout 120 mono "$out/dotnet/BindingTests.exe" "$@"
}

pascal() {
  timeout 120 "$out/pascal-linux/qxbindtest" "$@"
}

# on_wine DLL PROGRAM ARGS...: the win32 program compiled for PROGRAM's
# convention (cdecl: with QX_CDECL), beside the DLL of the build DLL.
on_wine() {
  local dll=$1 program=$2
  shift 2
  # The Windows programs end their lines with CR LF.
  (cd "$out/wine/$dll-dll" &&
     timeout 300 "$QX_ROOT/cmake/wine-run.sh" "$QX_BINDINGS_PREFIX" "qxbindtest-$program.exe" \
       "$@") | tr -d '\r'
  return "${PIPESTATUS[0]}"
}

@test ".NET: the size helpers equal the C header's" {
  diff "$out/helpers-c.txt" <(dotnet helpers)
}

@test ".NET: every golden call through NativeMethods and NativeMethodsStdcall" {
  dotnet replay "$out/calls.txt" >"$results"
  check cdecl stdcall
}

@test ".NET: every golden call through QX gives its bytes or its refusal, the arrays unchanged" {
  dotnet replay "$out/calls.txt" >"$results"
  check wrapped
}

@test ".NET: keys: QX.DefaultKey chooses the built-in one; null, empty and cut keys are refused" {
  dotnet case keys
}

@test ".NET: values a method would not give back are refused unless strict is false" {
  dotnet case strict
}

@test ".NET: Decode gives back every reversible method and throws for method 2" {
  dotnet case decode
}

@test ".NET: string overloads encode values and keys in the Encoding given" {
  dotnet case encodings
}

@test ".NET: UseStdcall is refused on the shared library and fixed by the first call" {
  dotnet case use-stdcall
}

@test ".NET: each DLL build's recorded convention decides; a wrong request is refused" {
  dotnet case convention "$out/win-cdecl/QXEncodeCli.dll" "$out/win-stdcall/QXEncodeCli.dll"
}

@test "Pascal, Linux: the size helpers equal the C header's" {
  diff "$out/helpers-c.txt" <(pascal helpers)
}

@test "Pascal, Linux: every golden call through the functions and the wrappers" {
  pascal replay "$out/calls.txt" >"$results"
  check external wrapped
}

@test "Pascal, Linux: keys, checked values and decoding through the wrappers" {
  pascal case keys
  pascal case checked
  pascal case decode
}

@test "Pascal, win32 under wine: the size helpers equal the C header's" {
  diff "$out/helpers-c.txt" <(on_wine cdecl cdecl helpers)
}

@test "Pascal, win32 under wine, cdecl DLL: every golden call, its recorded convention" {
  on_wine cdecl cdecl replay calls.txt >"$results"
  check external wrapped
  on_wine cdecl cdecl case convention
}

@test "Pascal, win32 under wine, stdcall DLL: every golden call, its recorded convention" {
  on_wine stdcall stdcall replay calls.txt >"$results"
  check external wrapped
  on_wine stdcall stdcall case convention
}

@test "Pascal, win32 under wine: keys, checked values and decoding through the wrappers" {
  on_wine stdcall stdcall case keys
  on_wine stdcall stdcall case checked
  on_wine stdcall stdcall case decode
}

@test "Pascal, win32 under wine: a program of the other convention is refused with a message" {
  on_wine cdecl stdcall case convention-refused
  on_wine stdcall cdecl case convention-refused
}

# example LANGUAGE: the fenced block of that language in bindings/README.md.
example() {
  awk -v fence='```'"$1" '$0 == fence { inside = 1; next } $0 == "```" { inside = 0 } inside' \
    "$QX_ROOT/bindings/README.md"
}

@test "README: the C# and the Pascal example run and agree with each other" {
  local dir=$BATS_TEST_TMPDIR
  example csharp >"$dir/Example.cs"
  example pascal >"$dir/example.pas"
  [[ -s $dir/Example.cs && -s $dir/example.pas ]]
  mcs -langversion:7 -warnaserror+ -out:"$dir/Example.exe" \
    "$QX_ROOT/bindings/dotnet/QXEncodeCli.cs" "$dir/Example.cs"
  cp "$out/dotnet/BindingTests.exe.config" "$dir/Example.exe.config"
  fpc -Sew -FU"$dir" -FE"$dir" -Fu"$QX_ROOT/bindings/pascal" -Fl"$out/linux" \
    -k-rpath="$out/linux" "$dir/example.pas" >"$dir/fpc.log" || { cat "$dir/fpc.log"; false; }
  SITE_KEY=pass mono "$dir/Example.exe" >"$dir/csharp.txt"
  SITE_KEY=pass "$dir/example" >"$dir/pascal.txt"
  cat "$dir/csharp.txt"
  [[ $(sed -n 2p "$dir/csharp.txt") == s3cret ]]
  [[ $(sed -n 3p "$dir/csharp.txt") =~ ^[0-9]{24}$ ]]
  [[ $(sed -n 4p "$dir/csharp.txt") == *"ResultIrreversible (-10000)" ]]
  diff <(head -n 3 "$dir/csharp.txt") "$dir/pascal.txt"
}
