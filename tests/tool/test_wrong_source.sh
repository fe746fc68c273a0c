#!/usr/bin/env bash
# reencode stops before writing a batch whose plaintexts are mostly not text,
# the sign of a wrong source key or method; --binary-plaintexts goes on.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
export RIGHT=right-aes-key WRONG=wrong-aes-key NEW=new-cbc-key
printf '%s\n' hunter2 'correct horse' 'caf\xc3\xa9' p4ssw0rd >plain
"$qx" encode --method aes --key-env RIGHT <plain >stored || fail "encode"

run 1 "$qx" reencode --from aes --to des --key-env WRONG --to-key-env NEW --input stored
expect_contains "wrong key: message" "$err" "the source key or method looks wrong: 4 of 4 values are not text"
expect_eq "wrong key: nothing written" "" "$out"
run 1 "$qx" reencode --from aes --to des --key-env WRONG --to-key-env NEW --csv --column 2 \
  --input <(paste -d, plain stored)
expect_contains "wrong key in CSV" "$err" "4 of 4 values are not text"
run 0 "$qx" reencode --from aes --to des --key-env WRONG --to-key-env NEW --binary-plaintexts \
  --input stored
expect_eq "--binary-plaintexts: every row" 4 "$(wc -l <"$work/out")"
run 0 "$qx" reencode --from aes --to cbc --key-env RIGHT --to-key-env NEW --input stored
"$qx" decrypt --method cbc --key-env NEW <"$work/out" >back
expect_same_file "right key: converted" plain back
finish
