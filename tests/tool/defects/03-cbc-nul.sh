# cbc reads a value up to its first zero byte: 'a\0b' once came back as 'a'.
cbc_nul() {
  export QX_K=cbc-k3y QX_AES=aes-k3y
  local value
  for value in 'a\0b' '\0ab' 'sixteen-bytes-lo\0ng'; do
    printf "$value\n" >in
    run 1 "$qx" encode -m cbc --key-env QX_K <in
    expect_contains "encode $value" "$err" \
      "qxencode: line 1: method cbc reads a value up to its first zero byte: this value would change"
    "$qx" encode -m aes --key-env QX_AES <in >aes.txt
    # A zero byte is not text: without --binary-plaintexts the run stops
    # sooner, at the sign of a wrong source key.
    run 1 "$qx" reencode --from aes --to cbc --key-env QX_AES --to-key-env QX_K <aes.txt
    expect_contains "reencode $value: not text" "$err" "1 of 1 values are not text"
    run 1 "$qx" reencode --from aes --to cbc --key-env QX_AES --to-key-env QX_K \
      --binary-plaintexts <aes.txt
    expect_contains "reencode $value" "$err" "method cbc reads a value up to its first zero byte"
  done
  # Short values are padded with zero bytes inside and still come back.
  printf 'ab\n' >in
  run 0 "$qx" encode -m cbc --key-env QX_K <in
  cp "$work/out" cbc.txt
  run 0 "$qx" decrypt -m cbc --key-env QX_K <cbc.txt
  expect_eq "a short value" "ab" "$out"
}
cases+=("03|cbc refuses a value with a zero byte rather than cut it|cbc_nul")
