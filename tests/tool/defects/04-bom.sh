# A UTF-8 byte-order mark at the start passes through and is not part of the
# first value, in line mode and in CSV, with and without a (quoted) header.
defect_04_bom() {
  local bom=$'\xEF\xBB\xBF'
  local c
  # input;options;expected output
  local rows=(
    "${bom}hunter2|pw;;${bom}aHVudGVyMg==|cHc="
    "${bom}password|hunter2;--header;${bom}password|aHVudGVyMg=="
    "${bom}pw,x|b,y;--csv -c 1;${bom}cHc=,x|Yg==,y"
    "${bom}\"id\",\"pw\"|1,pw;--csv -c 2 --header;${bom}\"id\",\"pw\"|1,cHc="
    "${bom}\"pw\",x;--csv -c 1;${bom}\"cHc=\",x"
  )
  for c in "${rows[@]}"; do
    IFS=';' read -r input options expected <<<"$c"
    tr '|' '\n' <<<"$input" >bom-in
    # shellcheck disable=SC2086
    run 0 "$qx" encode -m base64 $options <bom-in
    expect_eq "mark kept, value after it converted ($options)" "$(tr '|' '\n' <<<"$expected")" "$out"
    # shellcheck disable=SC2086
    cp "$work/out" bom-out
    # shellcheck disable=SC2086
    run 0 "$qx" decrypt-text -m base64 $options <bom-out
    expect_same_file "and back ($options)" bom-in "$work/out"
  done
  # A mark alone is put back alone.
  printf '%s' "$bom" >bom-only
  run 0 "$qx" encode -m base64 <bom-only
  expect_same_file "mark alone" bom-only "$work/out"
}
cases+=("04|a byte-order mark passes through; the first value is converted without it|defect_04_bom")
