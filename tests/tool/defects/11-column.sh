# --column -1 once wrapped to 18446744073709551615 and failed row by row
# (exit 1). Counts are read by the tool: a wrong one is a usage error.
column_count() {
  printf 'a,b\nc,d\n' >in.csv
  local option
  for option in "--column -1" "--column=-1" "--column 0" "--column 1x" "--column +2" \
                "--column 99999999999999999999" "--jobs -1" "--jobs 0" "--jobs 1025"; do
    # shellcheck disable=SC2086
    run 64 "$qx" encode -m base64 --csv $option <in.csv
    expect_contains "$option" "$err" "qxencode: --"
    expect_eq "$option: nothing written" "" "$out"
  done
  run 0 "$qx" encode -m base64 --csv --column 2 --jobs 1024 <in.csv
  expect_eq "--column 2" "$(printf 'a,Yg==\nc,ZA==')" "$out"
}
cases+=("11|--column and --jobs outside their range are usage errors|column_count")
