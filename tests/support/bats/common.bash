# shellcheck shell=bash
# Loaded first by every bats file (`load "${BATS_TEST_DIRNAME}/.../common"`):
# the flags of `run` (-N, --separate-stderr) and the assertions of Debian's
# bats-support and bats-assert, with the two it lacks for $stderr.
bats_require_minimum_version 1.5.0
bats_load_library bats-support
bats_load_library bats-assert

# assert_stderr / refute_stderr [--partial|--regexp] TEXT: assert_output and
# refute_output on the stderr of the last `run --separate-stderr`.
# shellcheck disable=SC2034,SC2154 # $output is read by assert_output
assert_stderr() {
  local output=$stderr
  assert_output "$@"
}
# shellcheck disable=SC2034,SC2154
refute_stderr() {
  local output=$stderr
  refute_output "$@"
}
