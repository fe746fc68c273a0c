# A stored value that is not its method's canonical form once decoded to
# garbage, exit 0. It is refused at its line; --lenient reads it as the
# library does.
canonical() {
  export QX_K=let-k3y QX_CBC=cbc-k3y
  printf 'abc123\n' | "$qx" encode -m letters --key-env QX_K | tr 'A-P' 'a-p' >lower.txt
  printf 'ab\0cd\n' >nul.txt
  QX_KEY=$QX_CBC "$reference" encode 6 <nul.txt >cbc-of-host.txt
  # What the library decodes ZZZZ to, through QXReEncode into Base64.
  local zzzz
  zzzz=$(QX_KEY=$QX_K "$reference" reencode 5 4 <<<ZZZZ | base64 -d)
  [[ -n $zzzz ]] || fail "the library decodes ZZZZ to nothing"
  # command | input | what --lenient gives
  local rows=(
    "decrypt -m base64|ab=c|i"
    "decrypt -m base64|YWJ=|ab"
    "decrypt -m letters --key-env QX_K|ZZZZ|$zzzz"
    "decrypt -m letters --key-env QX_K|$(cat lower.txt)|abc123"
    "decrypt -m cbc --key-env QX_CBC|$(cat cbc-of-host.txt)|ab"
    "decrypt-text -m base64|YWJ=|ab"
    "reencode --from base64 --to base64|ab=c|aQ=="
  )
  local row command input lenient
  for row in "${rows[@]}"; do
    IFS='|' read -r command input lenient <<<"$row"
    # shellcheck disable=SC2086
    run 1 "$qx" $command <<<"$input"
    expect_contains "$command $input" "$err" "qxencode: line 1: not the canonical"
    expect_eq "$command $input: nothing written" "" "$out"
    # shellcheck disable=SC2086
    run 0 "$qx" $command --lenient <<<"$input"
    expect_eq "$command $input --lenient" "$lenient" "$out"
  done
  run 1 "$qx" hs -m base64 <<<"ab=c"
  expect_contains "hs reads stored values too" "$err" "not the canonical form of a base64 value"
}
cases+=("10|a stored value not in its canonical form is refused; --lenient reads it|canonical")
