#!/usr/bin/env bats
# reencode --to argon2id: every string checked by Python's argon2 module (the
# reference implementation, not libsodium) against its plaintext and against
# a wrong one, its parameters read back, salts fresh for equal passwords, rows
# in order on many workers; argon2id refused wherever a value is decoded.

load "${BATS_TEST_DIRNAME}/../support/bats/common"
# shellcheck source=tool.bash
source "${BATS_TEST_DIRNAME}/tool.bash"

small=(--argon2-memory 64 --argon2-time 1)

# check PLAINTEXTS STRINGS M T: each string line by line against its
# plaintext; prints what failed and "N checked".
check() {
  "$python" - "$@" <<'PY'
import sys
from argon2 import extract_parameters, Type
from argon2.exceptions import VerifyMismatchError
from argon2.low_level import verify_secret
plain = open(sys.argv[1], "rb").read().split(b"\n")[:-1]
strings = open(sys.argv[2], "rb").read().split(b"\n")[:-1]
m, t = int(sys.argv[3]), int(sys.argv[4])
if len(plain) != len(strings):
    print("%d plaintexts, %d strings" % (len(plain), len(strings)))
salts = set()
checked = 0
for i, (p, s) in enumerate(zip(plain, strings), 1):
    if p == b"":
        # An empty field is absent: passed on, not hashed.
        if s != b"":
            print("line %d: an empty value was hashed" % i)
        continue
    checked += 1
    params = extract_parameters(s.decode())
    if (params.type, params.memory_cost, params.time_cost, params.parallelism) != (Type.ID, m, t, 1):
        print("line %d: parameters %r" % (i, params))
    if not verify_secret(s, p, Type.ID):
        print("line %d: does not verify" % i)
    try:
        verify_secret(s, p + b"x", Type.ID)
        print("line %d: a wrong password verifies" % i)
    except VerifyMismatchError:
        pass
    salts.add(s.split(b"$")[4])
if len(salts) != checked:
    print("a salt is repeated")
print("%d checked" % checked)
PY
}

# A CSV table of more rows than a batch, its passwords stored by aes and
# then reencoded on many workers; its notes hold line breaks.
setup_file() {
  "$python" -c 'import argon2' || {
    echo "python3-argon2 is missing"
    return 1
  }
  cd "$BATS_FILE_TMPDIR" || return
  {
    echo 'id,password,note'
    seq 1 60 | awk '{ printf "%d,pw-%d,\"line one\nline two\"\n", $1, $1 }'
  } >table.csv
  "$qx" encode --method aes --key-env QX_AES --csv --column 2 --header <table.csv >table.aes.csv
  "$qx" reencode --from aes --to argon2id --key-env QX_AES "${small[@]}" --jobs 7 \
    --csv --column 2 --header <table.aes.csv >table.argon2id.csv
}

@test "values of every source method reencoded to argon2id verify with Python's argon2, salts fresh" {
  # Passwords with repeats (the salts must differ), an empty field (absent,
  # passed on), a comma, and bytes above 127; letters get letters and digits
  # only.
  printf 'hunter2\nhunter2\n\npa,ss w\xc3\xb6rd\nhunter2\nZ9\n' >plain
  printf 'hunter2\nhunter2\nAbc123\nhunter2\nZ9\n' >plain.letters
  local m p
  for m in des aes base64 letters cbc; do
    echo "method $m"
    p=plain
    [[ -e plain.$m ]] && p=plain.$m
    with_key "$m"
    run_out 0 "$qx" encode --method "$m" "${keyed[@]}" <"$p"
    cp out "stored.$m"
    run_out 0 "$qx" reencode --from "$m" --to argon2id "${keyed[@]}" "${small[@]}" <"stored.$m"
    run check "$p" out 64 1
    assert_output "$(grep -c . "$p") checked"
  done
}

@test "the default parameters are the ones in the string" {
  printf 'hunter2\n' >one
  run_out 0 "$qx" reencode --from base64 --to argon2id <<<"aHVudGVyMg=="
  run check one out 19456 2
  assert_output "1 checked"
}

@test "other parameters are the ones in the string" {
  printf 'hunter2\n' >one
  run_out 0 "$qx" reencode --from base64 --to argon2id --argon2-memory 1000 --argon2-time 3 \
    <<<"aHVudGVyMg=="
  run check one out 1000 3
  assert_output "1 checked"
}

@test "a table of 60 rows on 7 workers: in order, each string checked, the other fields kept" {
  cd "$BATS_FILE_TMPDIR" || return
  "$python" -c 'import csv, sys
rows = list(csv.reader(open(sys.argv[1], newline="")))[1:]
open(sys.argv[2] + "/table.plain", "w").write("".join("pw-%s\n" % r[0] for r in rows))
open(sys.argv[2] + "/table.strings", "w").write("".join(r[1] + "\n" for r in rows))
assert all(r[2] == "line one\nline two" for r in rows), "a note changed"' \
    table.argon2id.csv "$BATS_TEST_TMPDIR"
  run check "$BATS_TEST_TMPDIR/table.plain" "$BATS_TEST_TMPDIR/table.strings" 64 1
  assert_output "60 checked"
}

@test "the strings of the table are quoted: they hold commas" {
  # shellcheck disable=SC2016 # the string's dollars, not expansions
  run grep -c '^[0-9]*,"\$argon2id\$v=19\$m=64,t=1,p=1\$' "$BATS_FILE_TMPDIR/table.argon2id.csv"
  assert_output 60
}

@test "verify matches every string of the table with its password" {
  "$python" -c 'import csv, sys
w = csv.writer(open("check.csv", "w", newline=""), lineterminator="\n")
w.writerow(["id", "password", "stored"])
for r in list(csv.reader(open(sys.argv[1], newline="")))[1:]: w.writerow([r[0], "pw-" + r[0], r[1]])' \
    "$BATS_FILE_TMPDIR/table.argon2id.csv"
  run_out 0 "$qx" verify --method argon2id --csv --password-column 2 --stored-column 3 --header \
    --input check.csv
  assert_output "60 matched, 0 did not match, 0 absent"
}

@test "a value that does not decode is refused as with any target, the row before written" {
  printf 'aHVudGVyMg==\nnot base64\n' >mixed
  run_out 1 "$qx" reencode --from base64 --to argon2id "${small[@]}" <mixed
  assert_stderr --partial "line 2: QXDecrypt with method base64 (4) failed"
  assert_equal "$(count_lines out)" 1
}

@test "digest cannot be the source of argon2id" {
  run_out 64 "$qx" reencode --from digest --to argon2id "${small[@]}" \
    <<<"00112233445566778899aabbccddeeff"
  assert_stderr --partial "digest is one-way"
}

@test "argon2id is never read: refused before anything runs, with the reason" {
  # shellcheck disable=SC2016
  printf '%s\n' '$argon2id$v=19$m=64,t=1,p=1$c2FsdHNhbHQ$aGFzaGhhc2hoYXNoaGFzaA' >argon2id.txt
  local command
  for command in "reencode --from argon2id --to aes --to-key-env QX_AES" "decrypt --method argon2id" \
    "hs --method argon2id" "decrypt-text --method argon2id"; do
    refused 64 "$command;argon2id is one-way: its values cannot be decoded" <argon2id.txt
  done
}

@test "encode --method argon2id is refused: it is a target of reencode" {
  run_out 64 "$qx" encode --method argon2id <<<"hunter2"
  assert_stderr --partial "it is a target of reencode --to"
}

@test "argon2id takes no key" {
  run_out 64 "$qx" reencode --from aes --to argon2id --key-env QX_AES --to-key-env QX_AES </dev/null
  assert_stderr --partial "argon2id takes no key"
}

@test "the Argon2id parameters go with --to argon2id only" {
  run_out 64 "$qx" reencode --from aes --to cbc --key-env QX_AES --to-key-env QX_CBC --argon2-time 3 \
    </dev/null
  assert_stderr --partial "go with --to argon2id"
}

@test "an Argon2id memory under its least and a time of 0 are usage errors" {
  run_out 64 "$qx" reencode --from aes --to argon2id --key-env QX_AES --argon2-memory 7 </dev/null
  assert_stderr --partial "--argon2-memory"
  run_out 64 "$qx" reencode --from aes --to argon2id --key-env QX_AES --argon2-time 0 </dev/null
  assert_stderr --partial "--argon2-time"
}

@test "the workers are forked before the key is read: no process of the run holds it in its environment" {
  mkfifo feed
  QX_RUN_KEY=env-key-5f1c0e9a "$qx" reencode --from aes --key-env QX_RUN_KEY --to argon2id \
    "${small[@]}" -j 2 <feed >/dev/null 2>&1 3>&- &
  local pid=$! writer workers holding environ p
  exec {writer}>feed
  workers=$(children $pid 2)
  assert_equal "$(wc -w <<<"$workers")" 2
  for _ in $(seq 1 30); do
    holding=
    for p in $pid $workers; do
      environ=$(tr '\0' '\n' <"/proc/$p/environ")
      [[ $environ == *env-key-5f1c0e9a* ]] && holding+=" $p"
    done
    [[ -z $holding ]] && break
    sleep 0.1
  done
  assert_equal "$holding" ""
  exec {writer}>&-
  wait $pid
}

# lost_worker COMMAND: a worker process lost (killed, as for memory) fails
# the run: its values are not refused one by one, and nothing more is written.
lost_worker() {
  seq -f 'pw-%g' 1 40 | "$qx" encode -m base64 >lost.in
  if [[ $1 == verify* ]]; then
    # Well-formed strings (that do not match): each goes to a worker.
    sed 's/^\(.*\)$/pw,"$argon2id$v=19$m=64,t=1,p=1$c2FsdHNhbHQ$\1"/' lost.in >lost.csv
  else
    cp lost.in lost.csv
  fi
  mkfifo feed
  # shellcheck disable=SC2086
  "$qx" $1 -j 2 <feed >lost.out 2>lost.err 3>&- &
  local pid=$! writer workers status=0
  exec {writer}>feed
  workers=$(children $pid 2)
  assert_equal "$(wc -w <<<"$workers")" 2
  # shellcheck disable=SC2086
  kill -KILL $workers
  cat lost.csv >&"$writer"
  exec {writer}>&-
  wait $pid || status=$?
  assert_equal "$status" 1
  run cat lost.err
  assert_output --partial "an Argon2id worker process was lost"
  run grep -E 'refused|^row ' lost.out lost.err
  assert_output ""
}

@test "a lost worker fails reencode, which writes nothing and refuses no value" {
  lost_worker "reencode --from base64 --to argon2id ${small[*]} --keep-going"
  assert_equal "$(wc -c <lost.out)" 0
}

@test "a lost worker fails verify, which reports no row" {
  lost_worker "verify --method argon2id --csv --password-column 1 --stored-column 2"
}
