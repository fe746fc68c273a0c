# CLI11 once echoed what it did not expect, a key typed in the wrong place
# included. No message shows an argument's value, and every one starts with
# "qxencode:".
no_echo() {
  export QX_K=k3y
  local s=S3CRET
  local usage=(
    "encode -m des --to-key $s"
    "encode -m des --kye $s"
    "encode -m des --kye=$s"
    "encode -m base64 $s"
    "$s encode -m base64"
    "encode -m $s"
    "reencode --from des --to $s --key-env QX_K"
    "encode -m des --key-env QX_K --jobs $s"
    "encode -m des --key-env QX_K --format $s"
    "encode -m base64 --csv --column $s"
    "encode -m base64 --csv --delimiter $s"
    "encode -m base64 --csv=$s"
    "encode -m base64 -k$s"
    "encode -m des --key-env QX_K --key-file $s"
    "encode"
  )
  local command line
  for command in "${usage[@]}"; do
    # shellcheck disable=SC2086
    run 64 "$qx" $command </dev/null
    if [[ $err == *"$s"* ]]; then fail "$command: the value is shown: $err"; else ok; fi
    [[ -n $err ]] || fail "$command: no message"
    while IFS= read -r line; do
      [[ $line == qxencode:* ]] || fail "$command: a message without the tool's name: $line"
    done <"$work/err"
  done
  # Arguments that no option takes are named by position.
  run 64 "$qx" encode -m des --kye $s </dev/null
  expect_contains "by position" "$err" "arguments 4, 5 were not expected"
  # Names that the tool cannot use are not shown either: an unset variable
  # names no key (64, as an empty one), a file that cannot be opened fails.
  for command in "encode -m des --key-env $s" "encode -m des --key-file $s" \
                 "encode -m base64 --input $s"; do
    local status=1
    [[ $command == *--key-env* ]] && status=64
    # shellcheck disable=SC2086
    run $status "$qx" $command </dev/null
    if [[ $err == *"$s"* ]]; then fail "$command: the value is shown: $err"; else ok; fi
    expect_contains "$command: the option named" "$err" "qxencode: --"
  done
}
cases+=("05|no message shows an argument's value, and all start with qxencode:|no_echo")
