# shellcheck shell=bash
# Loaded first by every bats file (`load "${BATS_TEST_DIRNAME}/.../common"`):
# the flags of `run` (-N, --separate-stderr) and the assertions of Debian's
# bats-support and bats-assert.
bats_require_minimum_version 1.5.0
bats_load_library bats-support
bats_load_library bats-assert
