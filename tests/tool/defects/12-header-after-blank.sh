# With --header, the header is the first row that is not blank.
defect_12_header_after_blank() {
  local c
  # input;options;expected output
  local rows=(
    "|password|hunter2;;|password|aHVudGVyMg=="
    "||password|hunter2;;||password|aHVudGVyMg=="
    "|id,pw|1,pw;--csv -c 2;|id,pw|1,cHc="
  )
  for c in "${rows[@]}"; do
    IFS=';' read -r input options expected <<<"$c"
    tr '|' '\n' <<<"$input" >with-blank
    # shellcheck disable=SC2086
    run 0 "$qx" encode -m base64 --header $options <with-blank
    expect_eq "header after blank lines ($options)" "$(tr '|' '\n' <<<"$expected")" "$out"
  done
  printf '\r\nid,pw\r\n1,pw\r\n' >crlf-blank.csv
  run 0 "$qx" encode -m base64 --header --csv -c 2 <crlf-blank.csv
  expect_eq "header after a CRLF blank line" "$(printf '\r\nid,pw\r\n1,cHc=\r')" "$out"
}
cases+=("12|--header takes the first row that is not blank|defect_12_header_after_blank")
