#!/usr/bin/env bats
# reencode stops before writing a batch whose plaintexts are mostly not text,
# the sign of a wrong source key or method; --binary-plaintexts goes on.

load "${BATS_TEST_DIRNAME}/../support/bats/common"
# shellcheck source=tool.bash
source "${BATS_TEST_DIRNAME}/tool.bash"

export RIGHT=right-aes-key WRONG=wrong-aes-key NEW=new-cbc-key

setup() {
  cd "$BATS_TEST_TMPDIR" || return
  printf '%s\n' hunter2 'correct horse' 'caf\xc3\xa9' p4ssw0rd >plain
  "$qx" encode --method aes --key-env RIGHT <plain >stored
}

@test "a wrong source key stops the run with the reason, nothing written" {
  run_out 1 "$qx" reencode --from aes --to des --key-env WRONG --to-key-env NEW --input stored
  assert_stderr --partial "the source key or method looks wrong: 4 of 4 values are not text"
  assert_output ""
}

@test "a wrong source key stops a CSV run too" {
  paste -d, plain stored >table.csv
  run_out 1 "$qx" reencode --from aes --to des --key-env WRONG --to-key-env NEW --csv --column 2 \
    --input table.csv
  assert_stderr --partial "4 of 4 values are not text"
}

@test "--binary-plaintexts converts every row whatever its plaintexts" {
  run_out 0 "$qx" reencode --from aes --to des --key-env WRONG --to-key-env NEW --binary-plaintexts \
    --input stored
  assert_equal "$(count_lines out)" 4
}

@test "the right key converts every row" {
  run_out 0 "$qx" reencode --from aes --to cbc --key-env RIGHT --to-key-env NEW --input stored
  "$qx" decrypt --method cbc --key-env NEW <out >back
  cmp plain back
}
