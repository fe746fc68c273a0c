#!/usr/bin/env bats
# Refused values: one message naming the line, the call and its result code,
# the rows before it written, exit 1; --keep-going: empty fields, a count at
# the end, exit 2. Keys on the command line and usage errors: exit 64.

load "${BATS_TEST_DIRNAME}/../support/bats/common"
# shellcheck source=tool.bash
source "${BATS_TEST_DIRNAME}/tool.bash"

# Eight bytes: no method reads less, so no key is longer than its method reads.
export QX_KEY=demo-k3y QX_SECRET=s3cr3t-never-shown

# Each failure: the input, the command, the message expected for line 2.
refusals=(
  "YQ==|YWJjZ|Yg==;decrypt --method base64;line 2: QXDecrypt with method base64 (4) failed with ResultError (-1): refused"
  "6162|616|6364;decrypt --method aes --key-env QX_KEY --binary-plaintexts;line 2: hex value of odd length 3"
  "6162|61zz|6364;decrypt --method des --key-env QX_KEY --binary-plaintexts;line 2: not a hex value (character 3)"
  "YWI=|YR==|Yw==;decrypt --method des --key-env QX_KEY --format base64 --binary-plaintexts;line 2: not a Base64 value"
  "YQ==|YQpi|Yw==;decrypt --method base64;line 2: the new value holds a line break"
)

# refusal ROW: the row's lines in ./input, its command and message in
# $command and $message.
refusal() {
  local lines
  IFS=';' read -r lines command message <<<"$1"
  echo "row: $command"
  tr '|' '\n' <<<"$lines" >input
}

@test "a refused value stops the run at its line with one message, the rows before it written" {
  local c command message
  for c in "${refusals[@]}"; do
    refusal "$c"
    # shellcheck disable=SC2086
    run_out 1 "$qx" $command <input
    assert_stderr --partial "qxencode: $message"
    # shellcheck disable=SC2154 # $stderr: set by run --separate-stderr
    assert_equal "$(grep -c . <<<"$stderr")" 1
    assert_equal "$(count_lines out)" 1
  done
}

@test "--keep-going leaves one output line per input line and counts the refusals" {
  local c command message
  for c in "${refusals[@]}"; do
    refusal "$c"
    # shellcheck disable=SC2086
    run_out 2 "$qx" $command --keep-going <input
    assert_equal "$(count_lines out)" 3
    assert_stderr --partial "values refused; their fields are left empty"
  done
}

@test "--keep-going: refused lines empty in place, the others converted, all counted" {
  printf 'YQ==\nbad\nYg==\nnot-valid\n' >mixed
  run_out 2 "$qx" decrypt --method base64 --keep-going <mixed
  assert_output "$(printf 'a\n\nb\n')"
  assert_stderr --partial "line 2: QXDecrypt"
  assert_stderr --partial "line 4: QXDecrypt"
  assert_stderr --partial "2 of 4 values refused"
}

@test "the first failure in input order is reported, whatever the workers' timing" {
  { yes YQ== | head -n 5000; yes bad | head -n 5001; } >late
  run_out 1 "$qx" decrypt --method base64 --jobs 8 <late
  assert_stderr --partial "line 5001: "
  assert_equal "$(count_lines out)" 5000
}

@test "a key on the command line is refused before anything runs, with the way to give it, never echoed" {
  local option
  for option in "--key $QX_SECRET" "--key=$QX_SECRET" "--to-key $QX_SECRET" "--from-key $QX_SECRET"; do
    echo "option: ${option%%[ =]*}"
    # shellcheck disable=SC2086
    run_out 64 "$qx" reencode --from des --to aes --key-env QX_KEY --to-key-env QX_KEY $option </dev/null
    assert_stderr --partial "is refused: a key on the command line can be read by every user"
    assert_stderr --partial "-env NAME"
    refute_stderr --partial "$QX_SECRET"
  done
}

@test "an Hs key pair on the command line is refused" {
  run_out 64 "$qx" hs --method des --key-env QX_KEY --hs-key "1:2" </dev/null
  assert_stderr --partial "--hs-key is refused"
}

@test "a key before the subcommand is refused too, never echoed" {
  run_out 64 "$qx" --key "$QX_SECRET" encode --method des </dev/null
  assert_stderr --partial "--key is refused"
  refute_stderr --partial "$QX_SECRET"
}

@test "usage errors exit 64 and name what is wrong" {
  local usage=(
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
  local c
  for c in "${usage[@]}"; do
    refused 64 "$c" </dev/null
  done
}

@test "a key or input that cannot be had fails with 1, no key shown" {
  local keys=(
    "encode --method des --key-file $BATS_TEST_TMPDIR/no-such-file;--key-file: cannot open the file"
    "hs --method base64 --hs-key-env QX_KEY;--hs-key-env: an Hs key pair is two hex words"
    "encode --method base64 --input $BATS_TEST_TMPDIR/no-such-input;--input: cannot open the file"
  )
  local c
  for c in "${keys[@]}"; do
    refused 1 "$c" </dev/null
    # No message shows the value of QX_KEY, which the hs case reads as a bad pair.
    refute_stderr --partial "$QX_KEY"
  done
}

@test "a key read from a variable leaves /proc/PID/environ while the run lasts" {
  # The tool opens its input after its keys: once the fifo is open, they are read.
  mkfifo fifo
  QX_ENV_KEY=env-secret-value "$qx" encode --method des --key-env QX_ENV_KEY --input fifo \
    >/dev/null 2>&1 3>&- &
  local pid=$! writer environ
  exec {writer}>fifo
  environ=$(tr '\0' '\n' <"/proc/$pid/environ")
  exec {writer}>&-
  wait "$pid"
  [[ -n $environ ]]
  run grep -c env-secret-value <<<"$environ"
  assert_output 0
}

@test "the progress line, asked for off a terminal: rows and rate, no time left for a pipe" {
  printf 'YQ==\nYWJj\nYg==\n' >ok-lines
  (sleep 0.7; cat ok-lines) | "$qx" decrypt --method base64 --progress >/dev/null 2>progress
  run cat progress
  assert_output --partial "3 rows"
  assert_output --partial "rows/s"
  refute_output --partial "left"
}

@test "the progress line is shown on a terminal unasked, and --no-progress keeps it off" {
  command -v script >/dev/null || skip "no script command (package bsdutils)"
  printf 'YQ==\nYWJj\nYg==\n' >ok-lines
  local slow="(sleep 0.7; cat ok-lines) | $qx decrypt --method base64"
  script -qec "$slow >/dev/null" /dev/null >terminal
  run cat terminal
  assert_output --partial "3 rows in"
  script -qec "$slow --no-progress >/dev/null" /dev/null >terminal
  run cat terminal
  assert_output ""
}
