#!/usr/bin/env bash
# Refused values: one message naming the line, the call and its result code,
# the rows before it written, exit 1; --keep-going: empty fields, a count at
# the end, exit 2. Keys on the command line and usage errors: exit 64.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

# Eight bytes: no method reads less, so no key is longer than its method reads.
export QX_KEY=demo-k3y QX_SECRET=s3cr3t-never-shown

# Each failure: the input, the command, the message expected for line 2.
printf 'YQ==\nYWJj\nYg==\n' >ok-lines
cases=(
  "YQ==|YWJjZ|Yg==;decrypt --method base64;line 2: QXDecrypt with method base64 (4) failed with ResultError (-1): refused"
  "6162|616|6364;decrypt --method aes --key-env QX_KEY --binary-plaintexts;line 2: hex value of odd length 3"
  "6162|61zz|6364;decrypt --method des --key-env QX_KEY --binary-plaintexts;line 2: not a hex value (character 3)"
  "YWI=|YR==|Yw==;decrypt --method des --key-env QX_KEY --format base64 --binary-plaintexts;line 2: not a Base64 value"
  "YQ==|YQpi|Yw==;decrypt --method base64;line 2: the new value holds a line break"
)
for c in "${cases[@]}"; do
  IFS=';' read -r lines command message <<<"$c"
  tr '|' '\n' <<<"$lines" >input
  # shellcheck disable=SC2086
  run 1 "$qx" $command <input
  expect_contains "$command" "$err" "qxencode: $message"
  expect_eq "$command: one message" 1 "$(wc -l <err)"
  first=${message%%:*}
  if [[ $first == "line 2" ]]; then
    expect_eq "$command: the line before is written" 1 "$(wc -l <out)"
  else
    expect_eq "$command: nothing written" 0 "$(wc -c <out)"
  fi
  # shellcheck disable=SC2086
  run 2 "$qx" $command --keep-going <input
  expect_eq "$command --keep-going: one output line per input line" 3 "$(wc -l <out)"
  expect_contains "$command --keep-going: counted" "$err" "values refused; their fields are left empty"
done

# --keep-going: the refused line is empty, the others converted, all counted.
printf 'YQ==\nbad\nYg==\nnot-valid\n' >mixed
run 2 "$qx" decrypt --method base64 --keep-going <mixed
expect_eq "empty lines in place" "$(printf 'a\n\nb\n')" "$out"
expect_contains "first failure" "$err" "line 2: QXDecrypt"
expect_contains "second failure" "$err" "line 4: QXDecrypt"
expect_contains "summary" "$err" "2 of 4 values refused"

# The first failure in input order is reported, whatever the workers' timing.
{ for i in $(seq 1 5000); do echo YQ==; done; echo bad; for i in $(seq 1 5000); do echo bad; done; } >late
run 1 "$qx" decrypt --method base64 --jobs 8 <late
expect_contains "first failure in order" "$err" "line 5001: "
expect_eq "all rows before it" 5000 "$(wc -l <out)"

# Keys never on the command line: refused before anything runs, with the
# reason and the way to do it, and never echoed.
for option in "--key $QX_SECRET" "--key=$QX_SECRET" "--to-key $QX_SECRET" "--from-key $QX_SECRET"; do
  # shellcheck disable=SC2086
  run 64 "$qx" reencode --from des --to aes --key-env QX_KEY --to-key-env QX_KEY $option </dev/null
  expect_contains "$option refused" "$err" "is refused: a key on the command line can be read by every user"
  expect_contains "$option: what to use" "$err" "-env NAME"
  if [[ $err == *"$QX_SECRET"* ]]; then fail "$option: the key is echoed"; else ok; fi
done
run 64 "$qx" hs --method des --key-env QX_KEY --hs-key "1:2" </dev/null
expect_contains "--hs-key refused" "$err" "--hs-key is refused"
run 64 "$qx" --key "$QX_SECRET" encode --method des </dev/null
expect_contains "refused before the subcommand too" "$err" "--key is refused"
if [[ $err == *"$QX_SECRET"* ]]; then fail "the key is echoed"; else ok; fi

# Usage errors and keys that cannot be had.
usage=(
  "encode --method des;method des needs a key: --key-env NAME or --key-file PATH"
  "reencode --from base64 --to aes;method aes needs a key: --to-key-env NAME"
  "encode --method 7;--method: not a method"
  "encrypt --method cbc --key-env QX_KEY;encrypt offers des, aes, base64 and letters"
  "decrypt-text --method digest;decrypt-text offers des, aes, base64 and letters"
  "encode --method base64 --column 2;--column and --delimiter go with --csv"
  "encode --method base64 --csv --column 0;--column takes a whole number from 1"
  "encode --method base64 --csv -d ab;the delimiter is one character"
  "encode --method des --key-env QX_KEY --key-file x;exclude each other"
  "encode --method des --key-env QX_UNSET_VARIABLE;--key-env: the variable is not set"
  "reencode --from digest --to base64;digest is one-way: its values cannot be decoded"
  "decrypt --method digest;digest is one-way: its values cannot be decoded, so decrypt cannot read them"
)
for c in "${usage[@]}"; do
  IFS=';' read -r command message <<<"$c"
  # shellcheck disable=SC2086
  run 64 "$qx" $command </dev/null
  expect_contains "$command" "$err" "$message"
done
keys=(
  "encode --method des --key-file $work/no-such-file;--key-file: cannot open the file"
  "hs --method base64 --hs-key-env QX_KEY;--hs-key-env: an Hs key pair is two hex words"
  "encode --method base64 --input $work/no-such-input;--input: cannot open the file"
)
for c in "${keys[@]}"; do
  IFS=';' read -r command message <<<"$c"
  # shellcheck disable=SC2086
  run 1 "$qx" $command </dev/null
  expect_contains "$command" "$err" "$message"
  # No message shows the value of QX_KEY, which the hs case reads as a bad pair.
  if [[ $err == *"$QX_KEY"* ]]; then fail "$command: the key is echoed"; else ok; fi
done
# A key read from a variable leaves the environment block, which any process
# of the same user can read in /proc/PID/environ while the run lasts. The
# tool opens its input after its keys: once the fifo is open, they are read.
mkfifo fifo
QX_ENV_KEY=env-secret-value "$qx" encode --method des --key-env QX_ENV_KEY --input fifo \
  >/dev/null 2>&1 &
pid=$!
exec 3>fifo
if tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -q env-secret-value; then
  fail "the key stays in /proc/$pid/environ"
else
  ok
fi
exec 3>&-
wait "$pid"
expect_eq "the run with its variable wiped" 0 "$?"

# The progress line, forced off a terminal; a pipe has no known size.
(sleep 0.7; cat ok-lines) | "$qx" decrypt --method base64 --progress >/dev/null 2>progress
expect_contains "progress figures" "$(cat progress)" "3 rows"
expect_contains "progress rate" "$(cat progress)" "rows/s"
if grep -q left progress; then fail "time left shown for a pipe"; else ok; fi
# On a terminal it is shown unasked, and --no-progress keeps it off.
if command -v script >/dev/null; then
  slow="(sleep 0.7; cat $work/ok-lines) | $qx decrypt --method base64"
  script -qec "$slow >/dev/null" /dev/null >terminal
  expect_contains "progress on a terminal" "$(cat terminal)" "3 rows in"
  script -qec "$slow --no-progress >/dev/null" /dev/null >terminal
  expect_eq "--no-progress" "" "$(cat terminal)"
fi

finish
