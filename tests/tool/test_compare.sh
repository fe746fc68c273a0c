#!/usr/bin/env bash
# reencode over 10 000 rows gives, row for row, what a host calling
# QXReEncode directly gets (tests/tool/reference_driver.cpp).
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

[[ -x $reference ]] || { fail "no reference driver"; finish; }

# Passwords of 0 to 40 characters, printable ASCII with spaces, commas and
# quotes among them.
awk 'BEGIN {
  srand(20240601)
  for (i = 0; i < 10000; i++) {
    n = int(rand() * 41); s = ""
    for (j = 0; j < n; j++) s = s sprintf("%c", 32 + int(rand() * 95))
    print s
  }
}' >plain
expect_eq "10 000 rows" 10000 "$(wc -l <plain)"

# from to key to-key jobs: a short and a 32-byte method-6 key take its two
# key paths; the digest and des targets write hex.
pairs=(
  "3 6 aes-key-of-the-test cbc-key 4"
  "6 1 0123456789abcdef0123456789abcdef des-key 0"
  "6 2 cbc-key - 3"
)
for p in "${pairs[@]}"; do
  read -r from to k tk jobs <<<"$p"
  export QX_KEY=$k QX_TO_KEY=$tk
  [[ $tk == - ]] && unset QX_TO_KEY
  "$reference" encode "$from" <plain >stored || fail "reference encode $from"
  "$reference" reencode "$from" "$to" <stored >expected || fail "reference reencode $from $to"
  expect_eq "$from -> $to: reference rows" 10000 "$(wc -l <expected)"
  # An empty stored value (method 6 of the empty password) is absent: the
  # tool passes it on rather than converting it.
  awk 'NR == FNR { empty[FNR] = $0 == ""; next } { print empty[FNR] ? "" : $0 }' \
    stored expected >expected.absent && mv expected.absent expected
  to_key=()
  [[ -n ${QX_TO_KEY:-} ]] && to_key=(--to-key-env QX_TO_KEY)
  jobs_option=()
  ((jobs > 0)) && jobs_option=(--jobs "$jobs")
  run 0 "$qx" reencode --from "$from" --to "$to" --key-env QX_KEY "${to_key[@]}" \
    "${jobs_option[@]}" --input stored
  expect_same_file "$from -> $to: tool and library agree" expected out
done

finish
