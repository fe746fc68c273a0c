# shellcheck shell=bash
# Loaded by the tool's bats files after common.bash. CTest gives them the
# tool (QX), the driver that calls the library directly (QX_REFERENCE) and
# the settings file of the build (QX_SETTINGS). Every case runs in its own
# scratch folder.

# shellcheck disable=SC2034 # read by the files that load this one
{
  qx=${QX:?QX names the qxencode binary}
  reference=${QX_REFERENCE:-}
  settings=${QX_SETTINGS:-}
  python=/usr/bin/python3
}

# The test keys, one variable a keyed method.
export QX_DES=demo-des QX_AES=demo-aes-key QX_LET=demo-let QX_CBC=demo-cbc-key
declare -gA key=([des]=QX_DES [aes]=QX_AES [letters]=QX_LET [cbc]=QX_CBC)

setup() {
  cd "$BATS_TEST_TMPDIR" || return
}

# with_key M [PREFIX]: sets `keyed` to the options naming method M's key
# (none for digest and base64, which take no key), e.g. --to-key-env.
with_key() {
  # shellcheck disable=SC2034 # read by the caller
  keyed=()
  [[ -n ${key[$1]:-} ]] && keyed=("--${2:-}key-env" "${key[$1]}")
  return 0
}

# keep_out CMD...: CMD with its standard output in ./out, then printed.
keep_out() {
  "$@" >out
  local status=$?
  cat out
  return "$status"
}

# run_out STATUS CMD...: `run -STATUS --separate-stderr CMD...` ($output,
# $stderr), with the standard output also kept byte for byte in ./out, since
# $output loses the last line breaks.
run_out() {
  local status=$1
  shift
  run "-$status" --separate-stderr keep_out "$@"
}

# refused STATUS "ARGS;TEXT": the tool given ARGS (split at spaces) exits
# STATUS with TEXT in its message; the row is named if it does not.
refused() {
  local args text
  IFS=';' read -r args text <<<"$2"
  echo "row: $args"
  # shellcheck disable=SC2086
  run_out "$1" "$qx" $args
  assert_stderr --partial "$text"
}

# count_lines FILE: how many lines FILE holds.
count_lines() {
  wc -l <"$1"
}

# A sanitizer's runtime, not the tool, sets the address space and the peak
# memory of such a build, and its allocator is not the one a count reads.
skip_in_sanitizer_build() {
  if grep -qaE '__(tsan|asan)_init' "$qx"; then
    skip "not measurable in a sanitizer build; the release build checks it"
  fi
}

# children PID N: waits until PID has N child processes (its Argon2id
# workers) and prints them.
children() {
  local found=
  for _ in $(seq 1 50); do
    found=$(pgrep -P "$1" || true)
    (($(wc -w <<<"$found") >= $2)) && break
    sleep 0.1
  done
  echo "$found"
}
