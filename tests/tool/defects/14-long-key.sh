# Keys longer than a method reads were cut silently. A warning says so, once,
# without the key.
long_key() {
  printf 'abc\ndef\nghi\n' >plain
  printf '12345678' >des8.key
  printf '123456789' >des9.key
  printf 'k%.0s' {1..32} >aes32.key
  printf 'k%.0s' {1..33} >aes33.key
  { printf 'k%.0s' {1..16}; printf '\0'; printf 'k%.0s' {1..15}; } >aes-zero16.key
  printf 'abcdefghij' >let10.key
  printf 'abcdefghijk' >let11.key
  printf 'abc\0def' >let-zero.key
  printf 'k%.0s' {1..40} >cbc40.key
  printf 'ab\0cd' >cbc-zero.key
  # method | key file | warns
  local rows=(
    "des|des8.key|no" "des|des9.key|yes" "aes|aes32.key|no" "aes|aes33.key|yes"
    "aes|aes-zero16.key|yes" "letters|let10.key|no" "letters|let11.key|yes"
    "letters|let-zero.key|yes" "cbc|cbc40.key|no" "cbc|cbc-zero.key|yes"
  )
  local row m file warns
  for row in "${rows[@]}"; do
    IFS='|' read -r m file warns <<<"$row"
    run 0 "$qx" encode -m "$m" --key-file "$file" <plain
    expect_eq "$m, $file: values written" 3 "$(wc -l <"$work/out")"
    if [[ $warns == yes ]]; then
      expect_contains "$m, $file" "$err" "qxencode: warning: --key-file: method $m "
      expect_eq "$m, $file: once" 1 "$(grep -c warning "$work/err")"
    else
      expect_eq "$m, $file: no warning" "" "$err"
    fi
  done
  # A method that reads no key is given none, in every command.
  run 64 "$qx" encode -m base64 --key-file des8.key <plain
  expect_contains "base64 takes no key" "$err" "method base64 takes no key"
  export QX_LONG=a-key-longer-than-eight QX_K=k3y
  "$qx" encode -m des --key-env QX_K <plain >des.txt 2>/dev/null
  run 0 "$qx" reencode --from des --to des --key-env QX_K --to-key-env QX_LONG <des.txt
  expect_contains "the new key named" "$err" "warning: --to-key-env: method des reads the first 8 bytes"
  if [[ $err == *a-key-longer* ]]; then fail "the key is shown"; else ok; fi
}
cases+=("14|a key longer than its method reads is warned about, once|long_key")
