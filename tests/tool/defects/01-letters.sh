# letters keeps only letters and digits: re-encoding 'p@ss word!' into it
# once gave 'pssword' back, exit 0.
letters_loses() {
  export QX_AES=aes-k3y QX_LET=let-k3y
  printf 'p@ss word!\nhunter2\n' | "$qx" encode -m aes --key-env QX_AES >aes.txt
  run 1 "$qx" reencode --from aes --to letters --key-env QX_AES --to-key-env QX_LET <aes.txt
  expect_contains "refused" "$err" \
    "qxencode: line 1: method letters keeps only letters and digits: this value would change"
  expect_eq "nothing written" "" "$out"
  # The pipeline of the report gives back what it was given, or fails.
  sed -n 2p aes.txt >kept.txt
  run 0 "$qx" reencode --from aes --to letters --key-env QX_AES --to-key-env QX_LET <kept.txt
  cp "$work/out" letters.txt
  run 0 "$qx" decrypt -m letters --key-env QX_LET <letters.txt
  expect_eq "a value letters keeps" "hunter2" "$out"
}
cases+=("01|re-encoding into letters refuses a value it would change|letters_loses")
