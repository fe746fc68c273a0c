#!/usr/bin/env bats
# One case per defect the tool once had, each of which failed before its
# mend: its number, and what the mend guarantees.
#
# Each @test runs in a process of its own: the keys it exports are its own.
# shellcheck disable=SC2030,SC2031

load "${BATS_TEST_DIRNAME}/../support/bats/common"
# shellcheck source=tool.bash
source "${BATS_TEST_DIRNAME}/tool.bash"

# The principle behind the mends: a converted value that would not come back
# the same is refused at its line, like a library refusal, with the reason in
# words and never the value.
@test "defect 00: a value that would not come back is refused, counted with --keep-going, never shown" {
  export QX_K=proof-k3y
  local value='Secr3t! x'
  # subcommand and options;the message
  local rows=(
    "encode --method letters --key-env QX_K;qxencode: line 2: method letters keeps only letters and digits: this value would change"
    "encrypt --method letters --key-env QX_K;qxencode: line 2: method letters keeps only letters and digits"
    "encrypt-text --method letters --key-env QX_K;qxencode: line 2: method letters keeps only letters and digits"
    "hs --plain;qxencode: line 2: the Hs form reads a password up to its first zero byte"
  )
  local row
  for row in "${rows[@]}"; do
    if [[ $row == hs* ]]; then
      printf 'ok1\nSe\0cr3t\nok2\n' >in
    else
      printf 'ok1\n%s\nok2\n' "$value" >in
    fi
    refused 1 "$row" <in
    assert_equal "$(count_lines out)" 1
    refute_stderr --partial cr3t
    # shellcheck disable=SC2086
    run_out 2 "$qx" ${row%%;*} --keep-going <in
    assert_stderr --partial "1 of 3 values refused"
    assert_equal "$(sed -n 2p out)" ""
  done
  # What does come back passes: letters and digits through letters.
  printf 'Secr3t\n' >in
  run_out 0 "$qx" encode --method letters --key-env QX_K <in
  cp out letters.txt
  run_out 0 "$qx" decrypt --method letters --key-env QX_K <letters.txt
  assert_output "Secr3t"
}

# Re-encoding 'p@ss word!' into letters once gave 'pssword' back, exit 0.
@test "defect 01: re-encoding into letters refuses a value it would change" {
  export QX_AES=aes-k3y QX_LET=let-k3y
  printf 'p@ss word!\nhunter2\n' | "$qx" encode -m aes --key-env QX_AES >aes.txt
  run_out 1 "$qx" reencode --from aes --to letters --key-env QX_AES --to-key-env QX_LET <aes.txt
  assert_stderr --partial \
    "qxencode: line 1: method letters keeps only letters and digits: this value would change"
  assert_output ""
  # The pipeline of the report gives back what it was given, or fails.
  sed -n 2p aes.txt >kept.txt
  run_out 0 "$qx" reencode --from aes --to letters --key-env QX_AES --to-key-env QX_LET <kept.txt
  cp out letters.txt
  run_out 0 "$qx" decrypt -m letters --key-env QX_LET <letters.txt
  assert_output "hunter2"
}

# An empty key once made the library use its built-in key, silently.
@test "defect 02: an empty key is refused; --default-key names the built-in key" {
  export QX_EMPTY='' QX_K=some-k3y
  : >empty.key
  printf '\n' >newline.key
  printf '\r\n' >crlf.key
  local command
  for command in "encode -m des --key-env QX_EMPTY" "encode -m aes --key-file empty.key" \
    "decrypt -m letters --key-file newline.key" "encode -m cbc --key-file crlf.key" \
    "reencode --from des --to aes --key-env QX_K --to-key-env QX_EMPTY" \
    "hs -m base64 --hs-key-env QX_EMPTY"; do
    refused 64 "$command;key is empty" <<<"YWJj"
    assert_output ""
  done
  # The built-in key, asked for, is what a host passing an empty key gets.
  printf 'hunter2\nx\n' >plain
  local m
  for m in 1 3 5 6; do
    echo "method $m"
    run_out 0 "$qx" encode -m $m --default-key <plain
    QX_KEY='' "$reference" encode $m <plain >host
    cmp host out
  done
  run_out 0 "$qx" encode -m des --default-key <plain
  cp out des.txt
  run_out 0 "$qx" reencode --from des --from-default-key --to aes --to-default-key <des.txt
  QX_KEY='' QX_TO_KEY='' "$reference" reencode 1 3 <des.txt >host
  cmp host out
  run_out 64 "$qx" encode -m des --default-key --key-env QX_K <plain
  assert_stderr --partial "exclude each other"
}

# cbc reads a value up to its first zero byte: 'a\0b' once came back as 'a'.
@test "defect 03: cbc refuses a value with a zero byte rather than cut it" {
  export QX_K=cbc-k3y QX_AES=aes-k3y
  local value
  for value in 'a\0b' '\0ab' 'sixteen-bytes-lo\0ng'; do
    echo "value: $value"
    # shellcheck disable=SC2059 # the value's \0 is printf's
    printf "$value\n" >in
    run_out 1 "$qx" encode -m cbc --key-env QX_K <in
    assert_stderr --partial \
      "qxencode: line 1: method cbc reads a value up to its first zero byte: this value would change"
    "$qx" encode -m aes --key-env QX_AES <in >aes.txt
    # A zero byte is not text: without --binary-plaintexts the run stops
    # sooner, at the sign of a wrong source key.
    run_out 1 "$qx" reencode --from aes --to cbc --key-env QX_AES --to-key-env QX_K <aes.txt
    assert_stderr --partial "1 of 1 values are not text"
    run_out 1 "$qx" reencode --from aes --to cbc --key-env QX_AES --to-key-env QX_K \
      --binary-plaintexts <aes.txt
    assert_stderr --partial "method cbc reads a value up to its first zero byte"
  done
  # Short values are padded with zero bytes inside and still come back.
  printf 'ab\n' >in
  run_out 0 "$qx" encode -m cbc --key-env QX_K <in
  cp out cbc.txt
  run_out 0 "$qx" decrypt -m cbc --key-env QX_K <cbc.txt
  assert_output "ab"
}

# encodes_to "INPUT;OPTIONS;EXPECTED": encode -m base64 OPTIONS of INPUT
# gives EXPECTED, the lines of both separated by |; INPUT is left in ./in
# and OPTIONS in $options.
encodes_to() {
  local input expected
  IFS=';' read -r input options expected <<<"$1"
  echo "row: $input ($options)"
  tr '|' '\n' <<<"$input" >in
  # shellcheck disable=SC2086
  run_out 0 "$qx" encode -m base64 $options <in
  assert_output "$(tr '|' '\n' <<<"$expected")"
}

# In line mode and in CSV, with and without a (quoted) header.
@test "defect 04: a byte-order mark passes through; the first value is converted without it" {
  local bom=$'\xEF\xBB\xBF'
  # input;options;expected output
  local rows=(
    "${bom}hunter2|pw;;${bom}aHVudGVyMg==|cHc="
    "${bom}password|hunter2;--header;${bom}password|aHVudGVyMg=="
    "${bom}pw,x|b,y;--csv -c 1;${bom}cHc=,x|Yg==,y"
    "${bom}\"id\",\"pw\"|1,pw;--csv -c 2 --header;${bom}\"id\",\"pw\"|1,cHc="
    "${bom}\"pw\",x;--csv -c 1;${bom}\"cHc=\",x"
  )
  local c options
  for c in "${rows[@]}"; do
    encodes_to "$c"
    cp out bom-out
    # shellcheck disable=SC2086
    run_out 0 "$qx" decrypt-text -m base64 $options <bom-out
    cmp in out
  done
  # A mark alone is put back alone.
  printf '%s' "$bom" >bom-only
  run_out 0 "$qx" encode -m base64 <bom-only
  cmp bom-only out
}

# CLI11 once echoed what it did not expect, a key typed in the wrong place
# included.
@test "defect 05: no message shows an argument's value, and all start with qxencode:" {
  export QX_K=k3y
  local s=S3CRET
  local usage=(
    "encode -m des --to-key $s"
    "encode -m des --kye $s"
    "encode -m des --kye=$s"
    "encode -m base64 $s"
    "$s encode -m base64"
    "encode -m $s"
    "reencode --from des --to $s --key-env QX_K"
    "encode -m des --key-env QX_K --jobs $s"
    "encode -m des --key-env QX_K --format $s"
    "encode -m base64 --csv --column $s"
    "encode -m base64 --csv --delimiter $s"
    "encode -m base64 --csv=$s"
    "encode -m base64 -k$s"
    "encode -m des --key-env QX_K --key-file $s"
    "encode"
  )
  local command
  for command in "${usage[@]}"; do
    echo "row: $command"
    # shellcheck disable=SC2086
    run_out 64 "$qx" $command </dev/null
    refute_stderr --partial "$s"
    [[ -n $stderr ]]
    # Every line of the message starts with the tool's name.
    run grep -vc '^qxencode:' <<<"$stderr"
    assert_output 0
  done
  # Arguments that no option takes are named by position.
  run_out 64 "$qx" encode -m des --kye $s </dev/null
  assert_stderr --partial "arguments 4, 5 were not expected"
  # Names that the tool cannot use are not shown either: an unset variable
  # names no key (64, as an empty one), a file that cannot be opened fails.
  local expected
  for command in "encode -m des --key-env $s" "encode -m des --key-file $s" \
    "encode -m base64 --input $s"; do
    expected=1
    [[ $command == *--key-env* ]] && expected=64
    refused $expected "$command;qxencode: --" </dev/null
    refute_stderr --partial "$s"
  done
}

# A sanitizer's runtime reserves more address space than any such limit
# allows, so those builds cannot run this.
@test "defect 06: exhausted threads or memory end in a message, not an abort" {
  skip_in_sanitizer_build
  seq 1 20000 >numbers
  "$qx" encode -m base64 -j 2 <numbers >expected-numbers
  # Each thread reserves its stack: 200 of them do not fit in 150 MB. The
  # workers that do may then leave too little memory for the batches: the
  # run is done, or stops with its reason, but does not abort.
  local status=0
  bash -c 'ulimit -v 150000; exec "$0" encode -m base64 -j 200 <numbers' "$qx" >few.out 2>few.err ||
    status=$?
  echo "encode: exit $status"
  assert_equal "$(grep -c '^qxencode: .*workers could be started' few.err)" 1
  if ((status == 0)); then
    cmp expected-numbers few.out
    assert_equal "$(count_lines few.err)" 1
  else
    assert_equal "$status" 1
    assert_equal "$(tail -n 1 few.err)" "qxencode: out of memory"
  fi
  # verify starts its own threads, and goes on with those that started.
  paste -d, numbers expected-numbers >table
  status=0
  bash -c 'ulimit -v 150000; exec "$0" verify -m base64 --csv --password-column 1 \
    --stored-column 2 -j 200 -i table' "$qx" >few.out 2>few.err || status=$?
  echo "verify: exit $status"
  assert_equal "$(grep -c '^qxencode: .*workers could be started' few.err)" 1
  if ((status == 0)); then
    assert_equal "$(cat few.out)" "20000 matched, 0 did not match, 0 absent"
    assert_equal "$(count_lines few.err)" 1
  else
    assert_equal "$status" 1
    assert_equal "$(tail -n 1 few.err)" "qxencode: out of memory"
  fi
  # One 12 MB value, within the most a value may hold, copied several
  # times, does not fit either.
  head -c 12000000 /dev/zero | tr '\0' a >long-value
  local mode
  for mode in "" "--csv -c 1"; do
    echo "mode: $mode"
    # shellcheck disable=SC2016 # expanded by the inner shell
    run_out 1 bash -c 'ulimit -v 100000; exec "$0" encode -m base64 -j 2 $1 <long-value' "$qx" "$mode"
    assert_stderr --partial "qxencode: out of memory"
    refute_stderr --partial terminate
  done
}

# A reader that copies a field each time it grows does work in the square of
# the field's length. The work is counted, not timed: valgrind's count of the
# bytes a run allocates, since each copy is made into a new block.
@test "defect 07: reading a CSV field takes work linear in its length" {
  skip_in_sanitizer_build
  command -v valgrind >/dev/null || {
    echo "valgrind is missing"
    return 1
  }
  # heap_bytes LENGTH: the bytes allocated by a run over one field of LENGTH
  # bytes. LD_BIND_NOW set keeps the tool from starting itself again, which
  # valgrind cannot follow.
  heap_bytes() {
    head -c "$1" /dev/zero | tr '\0' a | sed 's/^/1,/' >field.csv
    LD_BIND_NOW=1 valgrind --tool=memcheck --leak-check=no --undef-value-errors=no \
      --log-file=heap.log "$qx" encode -m base64 --csv -c 2 -j 1 <field.csv >/dev/null
    sed -nE 's/.*total heap usage: .* ([0-9,]+) bytes allocated/\1/p' heap.log | tr -d ,
  }
  local small large
  small=$(heap_bytes 262144)
  large=$(heap_bytes 2097152)
  echo "bytes allocated: $small for a field of 256 KiB, $large for 2 MiB"
  [[ $small =~ ^[0-9]+$ && $large =~ ^[0-9]+$ ]]
  # 8 times the field: about 8 times the work when linear, 64 when quadratic.
  ((large < 16 * small))
}

@test "defect 08: the installed tool runs without LD_LIBRARY_PATH" {
  local build prefix=$PWD/prefix
  build=$(cd "$(dirname "$qx")/.." && pwd)
  cmake --install "$build" --prefix "$prefix" >install.log 2>&1 || {
    tail -n 3 install.log
    return 1
  }
  run_out 0 env -i "$prefix/bin/qxencode" --version
  assert_output --partial "qxencode"
  run_out 0 env -i "$prefix/bin/qxencode" encode -m base64 <<<"hunter2"
  assert_output "aHVudGVyMg=="
}

# With the output blocked, 1024 workers do not take in a long input. The
# bound lets in 64 MB of batches, their outputs included; the heap's arenas
# hold at most about as much again that was released.
@test "defect 09: read-ahead is bounded in total, not per worker" {
  skip_in_sanitizer_build
  # 400 MB of 4000-byte lines, the output drained only after a pause.
  yes "$(printf '%04000d' 0)" | head -c $((400 << 20)) |
    /usr/bin/time -f %M -o peak "$qx" encode -m base64 --jobs 1024 |
    { sleep 2; cat >/dev/null; }
  local status=${PIPESTATUS[2]} peak
  peak=$(cat peak)
  echo "exit $status, peak ${peak} kB"
  assert_equal "$status" 0
  [[ $peak =~ ^[0-9]+$ ]]
  ((peak < 320 * 1024))
}

# A stored value that is not its method's canonical form once decoded to
# garbage, exit 0.
@test "defect 10: a stored value not in its canonical form is refused; --lenient reads it" {
  export QX_K=let-k3y QX_CBC=cbc-k3y
  printf 'abc123\n' | "$qx" encode -m letters --key-env QX_K | tr 'A-P' 'a-p' >lower.txt
  printf 'ab\0cd\n' >nul.txt
  QX_KEY=$QX_CBC "$reference" encode 6 <nul.txt >cbc-of-host.txt
  # What the library decodes ZZZZ to, through QXReEncode into Base64.
  local zzzz
  zzzz=$(QX_KEY=$QX_K "$reference" reencode 5 4 <<<ZZZZ | base64 -d)
  [[ -n $zzzz ]]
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
    echo "row: $command $input"
    # shellcheck disable=SC2086
    run_out 1 "$qx" $command <<<"$input"
    assert_stderr --partial "qxencode: line 1: not the canonical"
    assert_output ""
    # shellcheck disable=SC2086
    run_out 0 "$qx" $command --lenient <<<"$input"
    assert_output "$lenient"
  done
  run_out 1 "$qx" hs -m base64 <<<"ab=c"
  assert_stderr --partial "not the canonical form of a base64 value"
}

# --column -1 once wrapped to 18446744073709551615 and failed row by row
# (exit 1). Counts are read by the tool.
@test "defect 11: --column and --jobs outside their range are usage errors" {
  printf 'a,b\nc,d\n' >in.csv
  local option
  for option in "--column -1" "--column=-1" "--column 0" "--column 1x" "--column +2" \
    "--column 99999999999999999999" "--jobs -1" "--jobs 0" "--jobs 1025"; do
    refused 64 "encode -m base64 --csv $option;qxencode: --" <in.csv
    assert_output ""
  done
  run_out 0 "$qx" encode -m base64 --csv --column 2 --jobs 1024 <in.csv
  assert_output "$(printf 'a,Yg==\nc,ZA==')"
}

@test "defect 12: --header takes the first row that is not blank" {
  # input;options;expected output
  local rows=(
    "|password|hunter2;--header;|password|aHVudGVyMg=="
    "||password|hunter2;--header;||password|aHVudGVyMg=="
    "|id,pw|1,pw;--header --csv -c 2;|id,pw|1,cHc="
  )
  local c options
  for c in "${rows[@]}"; do
    encodes_to "$c"
  done
  printf '\r\nid,pw\r\n1,pw\r\n' >crlf-blank.csv
  run_out 0 "$qx" encode -m base64 --header --csv -c 2 <crlf-blank.csv
  assert_output "$(printf '\r\nid,pw\r\n1,cHc=\r')"
}

@test "defect 13: blank lines and empty fields pass through every subcommand, counted as absent" {
  export QX_KEY13=absent-test-key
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
  local c command value
  for c in "${rows[@]}"; do
    IFS=';' read -r command value <<<"$c"
    echo "row: $command"
    printf '%s\n\n%s\r\n\r\n' "$value" "$value" >absent-in
    # shellcheck disable=SC2086
    run_out 0 "$qx" $command <absent-in
    assert_equal "$(sed -n '2p;4p' out)" "$(printf '\n\r')"
    assert_equal "$(count_lines out)" 4
    assert_stderr --partial "qxencode: 2 converted, 2 absent"
    printf '1,%s,a\n2,,b\n3,"",c\n' "$value" >absent.csv
    # shellcheck disable=SC2086
    run_out 0 "$qx" $command --csv -c 2 <absent.csv
    assert_equal "$(tail -n 2 out)" "$(printf '2,,b\n3,"",c')"
    assert_stderr --partial "qxencode: 1 converted, 2 absent"
  done
  # Refusals keep their count beside.
  printf 'cHc=\n\n!!\n' >absent-bad
  run_out 2 "$qx" decrypt -m base64 --keep-going <absent-bad
  assert_output "$(printf 'pw\n\n')"
  assert_stderr --partial "1 converted, 1 absent"
  assert_stderr --partial "1 of 3 values refused"
}

# Keys longer than a method reads were cut silently.
@test "defect 14: a key longer than its method reads is warned about, once, without the key" {
  printf 'abc\ndef\nghi\n' >plain
  printf '12345678' >des8.key
  printf '123456789' >des9.key
  printf 'k%.0s' {1..32} >aes32.key
  printf 'k%.0s' {1..33} >aes33.key
  {
    printf 'k%.0s' {1..16}
    printf '\0'
    printf 'k%.0s' {1..15}
  } >aes-zero16.key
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
    echo "row: $m, $file"
    run_out 0 "$qx" encode -m "$m" --key-file "$file" <plain
    assert_equal "$(count_lines out)" 3
    if [[ $warns == yes ]]; then
      assert_stderr --partial "qxencode: warning: --key-file: method $m "
      assert_equal "$(grep -c warning <<<"$stderr")" 1
    else
      assert_stderr ""
    fi
  done
  # A method that reads no key is given none, in every command.
  run_out 64 "$qx" encode -m base64 --key-file des8.key <plain
  assert_stderr --partial "method base64 takes no key"
  export QX_LONG=a-key-longer-than-eight QX_K=k3y
  "$qx" encode -m des --key-env QX_K <plain >des.txt 2>/dev/null
  run_out 0 "$qx" reencode --from des --to des --key-env QX_K --to-key-env QX_LONG <des.txt
  assert_stderr --partial "warning: --to-key-env: method des reads the first 8 bytes"
  refute_stderr --partial a-key-longer
}

# The check for a wrong source key once judged each batch on its own: a last
# batch of one binary password, or 5 of an Argon2id batch of 8, stopped a run
# whose passwords were nearly all text, after the earlier rows were written.
@test "defect 15: a wrong source key is judged on enough values, not on one batch" {
  export QX_K15=right-aes-k3y QX_W15=wrong-aes-k3y QX_N15=new-des8
  { seq -f 'pass%g' 1024 && printf '\001bin\n'; } >tail.txt
  "$qx" encode -m aes --key-env QX_K15 <tail.txt >tail.aes
  run_out 0 "$qx" reencode --from aes --to des --key-env QX_K15 --to-key-env QX_N15 <tail.aes
  "$qx" decrypt -m des --key-env QX_N15 <out >tail.back
  cmp tail.txt tail.back
  run_out 1 "$qx" reencode --from aes --to des --key-env QX_W15 --to-key-env QX_N15 <tail.aes
  assert_stderr --partial "1024 of 1024 values are not text"
  assert_output ""

  # Argon2id batches hold 8 rows: the second here holds 5 binary passwords.
  { seq -f 'pass%g' 8 && printf '\001b%d\n' 1 2 3 4 5 && seq -f 'pass%g' 3; } >argon.txt
  "$qx" encode -m aes --key-env QX_K15 <argon.txt >argon.aes
  run_out 0 "$qx" reencode --from aes --to argon2id --key-env QX_K15 <argon.aes
  assert_equal "$(count_lines out)" 16
  run_out 1 "$qx" reencode --from aes --to argon2id --key-env QX_W15 <argon.aes
  assert_stderr --partial "16 of 16 values are not text"
  assert_output ""
}
