# The check for a wrong source key once judged each batch on its own: a last
# batch of one binary password, or 5 of an Argon2id batch of 8, stopped a run
# whose passwords were nearly all text, after the earlier rows were written.
text_tail() {
  export QX_K15=right-aes-k3y QX_W15=wrong-aes-k3y QX_N15=new-des8
  { seq -f 'pass%g' 1024 && printf '\001bin\n'; } >tail.txt
  "$qx" encode -m aes --key-env QX_K15 <tail.txt >tail.aes
  run 0 "$qx" reencode --from aes --to des --key-env QX_K15 --to-key-env QX_N15 <tail.aes
  "$qx" decrypt -m des --key-env QX_N15 <"$work/out" >tail.back
  expect_same_file "a binary password after a full batch: every row" tail.txt tail.back
  run 1 "$qx" reencode --from aes --to des --key-env QX_W15 --to-key-env QX_N15 <tail.aes
  expect_contains "a wrong key: stopped" "$err" "1024 of 1024 values are not text"
  expect_eq "a wrong key: nothing written" "" "$out"

  # Argon2id batches hold 8 rows: the second here holds 5 binary passwords.
  { seq -f 'pass%g' 8 && printf '\001b%d\n' 1 2 3 4 5 && seq -f 'pass%g' 3; } >argon.txt
  "$qx" encode -m aes --key-env QX_K15 <argon.txt >argon.aes
  run 0 "$qx" reencode --from aes --to argon2id --key-env QX_K15 <argon.aes
  expect_eq "argon2id, 5 binary of 16: every row" 16 "$(wc -l <"$work/out")"
  run 1 "$qx" reencode --from aes --to argon2id --key-env QX_W15 <argon.aes
  expect_contains "argon2id, a wrong key: stopped" "$err" "16 of 16 values are not text"
  expect_eq "argon2id, a wrong key: nothing written" "" "$out"
}
cases+=("15|a wrong source key is judged on enough values, not on one batch|text_tail")
