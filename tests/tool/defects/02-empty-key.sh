# An empty key once made the library use its built-in key, silently. It is
# refused (64, "key is empty"); --default-key and its kin ask for the
# built-in key by name.
empty_key() {
  export QX_EMPTY= QX_K=some-k3y
  : >empty.key
  printf '\n' >newline.key
  printf '\r\n' >crlf.key
  local command
  for command in "encode -m des --key-env QX_EMPTY" "encode -m aes --key-file empty.key" \
                 "decrypt -m letters --key-file newline.key" "encode -m cbc --key-file crlf.key" \
                 "reencode --from des --to aes --key-env QX_K --to-key-env QX_EMPTY" \
                 "hs -m base64 --hs-key-env QX_EMPTY"; do
    # shellcheck disable=SC2086
    run 64 "$qx" $command <<<"YWJj"
    expect_contains "$command" "$err" "key is empty"
    expect_eq "$command: nothing written" "" "$out"
  done
  # The built-in key, asked for, is what a host passing an empty key gets.
  printf 'hunter2\nx\n' >plain
  local m
  for m in 1 3 5 6; do
    run 0 "$qx" encode -m $m --default-key <plain
    cp "$work/out" mine
    QX_KEY= "$reference" encode $m <plain >host
    expect_same_file "--default-key, method $m" host mine
  done
  run 0 "$qx" encode -m des --default-key <plain
  cp "$work/out" des.txt
  run 0 "$qx" reencode --from des --from-default-key --to aes --to-default-key <des.txt
  cp "$work/out" aes.txt
  QX_KEY= QX_TO_KEY= "$reference" reencode 1 3 <des.txt >host
  expect_same_file "--from-default-key and --to-default-key" host aes.txt
  run 64 "$qx" encode -m des --default-key --key-env QX_K <plain
  expect_contains "--default-key or a key, not both" "$err" "exclude each other"
}
cases+=("02|an empty key is refused; --default-key names the built-in key|empty_key")
