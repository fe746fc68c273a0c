# The installed tool starts and finds the installed library without any
# environment variable.
defect_08_installed() {
  local build prefix
  build=$(cd "$(dirname "$qx")/.." && pwd)
  prefix=$PWD/prefix
  if ! cmake --install "$build" --prefix "$prefix" >install.log 2>&1; then
    fail "cmake --install: $(tail -n 3 install.log)"
    return
  fi
  run 0 env -i "$prefix/bin/qxencode" --version
  expect_contains "installed --version" "$out" "qxencode"
  run 0 env -i "$prefix/bin/qxencode" encode -m base64 <<<"hunter2"
  expect_eq "installed conversion" "aHVudGVyMg==" "$out"
}
cases+=("08|the installed tool runs without LD_LIBRARY_PATH|defect_08_installed")
