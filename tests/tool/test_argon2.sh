#!/usr/bin/env bash
# reencode --to argon2id: every string checked by Python's argon2 module (the
# reference implementation, not libsodium) against its plaintext and against
# a wrong one, its parameters read back, salts fresh for equal passwords, rows
# in order on many workers; argon2id refused wherever a value is decoded.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

export QX_DES=demo-des QX_AES=demo-aes-key QX_LET=demo-let QX_CBC=demo-cbc-key
declare -A key=([des]=QX_DES [aes]=QX_AES [letters]=QX_LET [cbc]=QX_CBC)
python=/usr/bin/python3
"$python" -c 'import argon2' || fail "python3-argon2 is missing"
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

# Passwords with repeats (the salts must differ), an empty field (absent,
# passed on), a comma, and bytes above 127; letters get letters and digits
# only.
printf 'hunter2\nhunter2\n\npa,ss w\xc3\xb6rd\nhunter2\nZ9\n' >plain
printf 'hunter2\nhunter2\nAbc123\nhunter2\nZ9\n' >plain.letters
for m in des aes base64 letters cbc; do
  p=plain
  [[ -e plain.$m ]] && p=plain.$m
  keyed=()
  [[ -n ${key[$m]:-} ]] && keyed=(--key-env "${key[$m]}")
  run 0 "$qx" encode --method $m "${keyed[@]}" <$p
  cp out "stored.$m"
  run 0 "$qx" reencode --from $m --to argon2id "${keyed[@]}" "${small[@]}" <"stored.$m"
  cp out "argon2id.$m"
  check "$p" "argon2id.$m" 64 1 >checked
  expect_eq "$m to argon2id, checked by Python's argon2" "$(grep -c . $p) checked" "$(cat checked)"
done

# The defaults, and other parameters, are the ones in the string.
printf 'hunter2\n' >one
run 0 "$qx" reencode --from base64 --to argon2id <<<"aHVudGVyMg=="
printf '%s\n' "$out" >one.default
expect_eq "defaults" "1 checked" "$(check one one.default 19456 2)"
run 0 "$qx" reencode --from base64 --to argon2id --argon2-memory 1000 --argon2-time 3 \
  <<<"aHVudGVyMg=="
printf '%s\n' "$out" >one.other
expect_eq "m=1000, t=3" "1 checked" "$(check one one.other 1000 3)"

# A CSV table: more rows than a batch, on many workers, in order; the
# strings quoted (they hold commas), the other fields as they were.
{
  echo 'id,password,note'
  for i in $(seq 1 60); do printf '%d,pw-%d,"line one\nline two"\n' "$i" "$i"; done
} >table.csv
run 0 "$qx" encode --method aes --key-env QX_AES --csv --column 2 --header <table.csv
cp out table.aes.csv
run 0 "$qx" reencode --from aes --to argon2id --key-env QX_AES "${small[@]}" --jobs 7 \
  --csv --column 2 --header <table.aes.csv
cp out table.argon2id.csv
"$python" -c 'import csv, sys
rows = list(csv.reader(open(sys.argv[1], newline="")))[1:]
open("table.plain", "w").write("".join("pw-%s\n" % r[0] for r in rows))
open("table.strings", "w").write("".join(r[1] + "\n" for r in rows))
assert all(r[2] == "line one\nline two" for r in rows), "a note changed"' table.argon2id.csv ||
  fail "the table's other fields"
expect_eq "60 rows on 7 workers, in order" "60 checked" "$(check table.plain table.strings 64 1)"
expect_eq "strings in quotes" 60 "$(grep -c '^[0-9]*,"\$argon2id\$v=19\$m=64,t=1,p=1\$' table.argon2id.csv)"
"$python" -c 'import csv, sys
w = csv.writer(open("check.csv", "w", newline=""), lineterminator="\n")
w.writerow(["id", "password", "stored"])
for r in list(csv.reader(open(sys.argv[1], newline="")))[1:]: w.writerow([r[0], "pw-" + r[0], r[1]])' \
  table.argon2id.csv
run 0 "$qx" verify --method argon2id --csv --password-column 2 --stored-column 3 --header \
  --input check.csv
expect_eq "verify agrees" "60 matched, 0 did not match, 0 absent" "$out"

# A value that does not decode is refused as with any target.
printf 'aHVudGVyMg==\nnot base64\n' >mixed
run 1 "$qx" reencode --from base64 --to argon2id "${small[@]}" <mixed
expect_contains "refused value" "$err" "line 2: QXDecrypt with method base64 (4) failed"
expect_eq "the row before is written" 1 "$(wc -l <out)"
run 64 "$qx" reencode --from digest --to argon2id "${small[@]}" <<<"00112233445566778899aabbccddeeff"
expect_contains "digest cannot be decoded" "$err" "digest is one-way"

# argon2id is never read: refused before anything runs, with the reason.
for command in "reencode --from argon2id --to aes --to-key-env QX_AES" "decrypt --method argon2id" \
  "hs --method argon2id" "decrypt-text --method argon2id"; do
  # shellcheck disable=SC2086
  run 64 "$qx" $command <argon2id.aes
  expect_contains "$command" "$err" "argon2id is one-way: its values cannot be decoded"
done
run 64 "$qx" encode --method argon2id <plain
expect_contains "encode" "$err" "it is a target of reencode --to"
run 64 "$qx" reencode --from aes --to argon2id --key-env QX_AES --to-key-env QX_AES </dev/null
expect_contains "no key for argon2id" "$err" "argon2id takes no key"
run 64 "$qx" reencode --from aes --to cbc --key-env QX_AES --to-key-env QX_CBC --argon2-time 3 </dev/null
expect_contains "parameters without argon2id" "$err" "go with --to argon2id"
run 64 "$qx" reencode --from aes --to argon2id --key-env QX_AES --argon2-memory 7 </dev/null
run 64 "$qx" reencode --from aes --to argon2id --key-env QX_AES --argon2-time 0 </dev/null

# children PID N: waits until PID has N child processes (its Argon2id
# workers) and prints them.
children() {
  local found=
  for _ in $(seq 1 50); do
    found=$(pgrep -P "$1")
    (($(wc -w <<<"$found") >= $2)) && break
    sleep 0.1
  done
  echo "$found"
}

# The workers are forked before the key is read: they keep no copy of the
# environment, where the key's value would stay readable for the whole run.
mkfifo feed.env
QX_RUN_KEY=env-key-5f1c0e9a "$qx" reencode --from aes --key-env QX_RUN_KEY --to argon2id \
  "${small[@]}" -j 2 <feed.env >/dev/null 2>&1 &
pid=$!
exec 3>feed.env
workers=$(children $pid 2)
expect_eq "two workers" 2 "$(wc -w <<<"$workers")"
holding=
for _ in $(seq 1 30); do
  holding=
  for p in $pid $workers; do
    environ=$(tr '\0' '\n' <"/proc/$p/environ") || fail "cannot read /proc/$p/environ"
    [[ $environ == *env-key-5f1c0e9a* ]] && holding+=" $p"
  done
  [[ -z $holding ]] && break
  sleep 0.1
done
expect_eq "no process of the run holds the key in its environment" "" "$holding"
exec 3>&-
wait $pid
expect_eq "the run with its environment wiped" 0 $?

# A worker process lost (killed, as for memory) fails the run: its values
# are not refused one by one, and nothing more is written.
seq -f 'pw-%g' 1 40 | "$qx" encode -m base64 >lost.in
for command in "reencode --from base64 --to argon2id ${small[*]} --keep-going" \
  "verify --method argon2id --csv --password-column 1 --stored-column 2"; do
  if [[ $command == verify* ]]; then
    # Well-formed strings (that do not match): each goes to a worker.
    sed 's/^\(.*\)$/pw,"$argon2id$v=19$m=64,t=1,p=1$c2FsdHNhbHQ$\1"/' lost.in >lost.csv
  else
    cp lost.in lost.csv
  fi
  rm -f feed.lost
  mkfifo feed.lost
  # shellcheck disable=SC2086
  "$qx" $command -j 2 <feed.lost >lost.out 2>lost.err &
  pid=$!
  exec 3>feed.lost
  workers=$(children $pid 2)
  expect_eq "$command: two workers" 2 "$(wc -w <<<"$workers")"
  # shellcheck disable=SC2086
  kill -KILL $workers
  cat lost.csv >&3
  exec 3>&-
  wait $pid
  expect_eq "$command: a lost worker fails the run" 1 $?
  expect_contains "$command: said so" "$(cat lost.err)" "an Argon2id worker process was lost"
  expect_eq "$command: no value refused for it" "" "$(cat lost.out lost.err | grep -E 'refused|^row ')"
  [[ $command == reencode* ]] && expect_eq "$command: nothing written" 0 "$(wc -c <lost.out)"
done
finish
