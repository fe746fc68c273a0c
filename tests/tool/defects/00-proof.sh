# The principle behind the mends: a converted value that would not come back
# the same is refused at its line, like a library refusal, with the reason in
# words and never the value; with --keep-going it is counted.
proof_refuses() {
  export QX_K=proof-k3y
  local value='Secr3t! x'
  # subcommand and options | the reason
  local rows=(
    "encode --method letters --key-env QX_K|method letters keeps only letters and digits: this value would change"
    "encrypt --method letters --key-env QX_K|method letters keeps only letters and digits"
    "encrypt-text --method letters --key-env QX_K|method letters keeps only letters and digits"
    "hs --plain|the Hs form reads a password up to its first zero byte"
  )
  local row command reason
  for row in "${rows[@]}"; do
    IFS='|' read -r command reason <<<"$row"
    if [[ $command == hs* ]]; then printf 'ok1\nSe\0cr3t\nok2\n' >in; else printf 'ok1\n%s\nok2\n' "$value" >in; fi
    # shellcheck disable=SC2086
    run 1 "$qx" $command <in
    expect_contains "$command: refused at its line" "$err" "qxencode: line 2: $reason"
    expect_eq "$command: the line before is written" 1 "$(wc -l <"$work/out")"
    if [[ $err == *Secr3t* || $err == *cr3t* ]]; then fail "$command: the value is shown"; else ok; fi
    # shellcheck disable=SC2086
    run 2 "$qx" $command --keep-going <in
    expect_contains "$command --keep-going: counted" "$err" "1 of 3 values refused"
    expect_eq "$command --keep-going: its field left empty" "" "$(sed -n 2p "$work/out")"
  done
  # What does come back passes: letters and digits through letters.
  printf 'Secr3t\n' >in
  run 0 "$qx" encode --method letters --key-env QX_K <in
  cp "$work/out" letters.txt
  run 0 "$qx" decrypt --method letters --key-env QX_K <letters.txt
  expect_eq "a value letters keeps" "Secr3t" "$out"
}
cases+=("00|a value that would not come back is refused, counted with --keep-going, never shown|proof_refuses")
