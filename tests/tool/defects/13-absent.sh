# A blank line or an empty CSV field is an absent value: it passes through
# every subcommand unchanged and is counted in the closing line.
defect_13_absent() {
  export QX_KEY13=absent-test-key
  local c
  # subcommand and options;a value it reads
  local rows=(
    "encode -m base64;pw"
    "encode -m digest;pw"
    "encrypt -m des --key-env QX_KEY13;pw"
    "decrypt -m base64;cHc="
    "decrypt -m aes --key-env QX_KEY13 --binary-plaintexts;6162"
    "encrypt-text -m aes --key-env QX_KEY13;pw"
    "decrypt-text -m base64;cHc="
    "reencode --from base64 --to cbc --to-key-env QX_KEY13;cHc="
    "hs -m base64;cHc="
  )
  for c in "${rows[@]}"; do
    IFS=';' read -r command value <<<"$c"
    printf '%s\n\n%s\r\n\r\n' "$value" "$value" >absent-in
    # shellcheck disable=SC2086
    run 0 "$qx" $command <absent-in
    expect_eq "$command: blank lines kept" "$(printf '\n\r')" "$(sed -n '2p;4p' "$work/out")"
    expect_eq "$command: lines kept" 4 "$(wc -l <"$work/out")"
    expect_contains "$command: counted" "$err" "qxencode: 2 converted, 2 absent"
    printf '1,%s,a\n2,,b\n3,"",c\n' "$value" >absent.csv
    # shellcheck disable=SC2086
    run 0 "$qx" $command --csv -c 2 <absent.csv
    expect_eq "$command: empty fields kept" "$(printf '2,,b\n3,"",c')" "$(tail -n 2 "$work/out")"
    expect_contains "$command: fields counted" "$err" "qxencode: 1 converted, 2 absent"
  done
  # Refusals keep their count beside.
  printf 'cHc=\n\n!!\n' >absent-bad
  run 2 "$qx" decrypt -m base64 --keep-going <absent-bad
  expect_eq "refused and absent" "$(printf 'pw\n\n')" "$out"
  expect_contains "both counted" "$err" "1 converted, 1 absent"
  expect_contains "refusals counted as before" "$err" "1 of 3 values refused"
}
cases+=("13|blank lines and empty fields pass through every subcommand, counted as absent|defect_13_absent")
