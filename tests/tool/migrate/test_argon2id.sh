#!/usr/bin/env bash
# migrate --to argon2id: a table of ROWS rows (default 3000) whose aes column
# is moved to Argon2id strings with small parameters, killed with SIGKILL
# again and again (at random moments, and right after a batch's COMMIT was
# sent). After each kill every row holds its old value or an Argon2id string
# of its password (checked by Python's argon2 module), the progress record
# says which, and no worker process of the killed run is left; then the same
# command finishes, every string records the parameters given, and a second
# run converts nothing.
source "$(dirname "${BASH_SOURCE[0]}")/db_lib.sh"
rows=${QX_ARGON2ID_ROWS:-3000}
want_kills=8

"${fixture[@]}" make "$work" "$rows" || { fail "fixture"; finish; }
encode 3 K_AES <text.txt >aes.hex
db_new argon2id
"${fixture[@]}" load "$url" t "$rows" pw:text:aes.hex:hex || { fail "load"; finish; }
migrate=("$qx" migrate --db "$url" --table t --column pw --from aes --key-env K_AES --to argon2id
         --argon2-memory 128 --argon2-time 1 --batch 40 --jobs 3 --no-progress)

# Refused before anything is read: argon2id as a source, a key for it, its
# parameters with another target.
run 64 "$qx" migrate --db "$url" --table t --column pw --from argon2id --to aes --to-key-env K_AES
expect_contains "argon2id is never a source" "$err" "argon2id is one-way"
run 64 "$qx" migrate --db "$url" --table t --column pw --from aes --key-env K_AES --to argon2id \
  --to-key-env K_AES
expect_contains "no key for argon2id" "$err" "argon2id takes no key"
run 64 "$qx" migrate --db "$url" --table t --column pw --from aes --key-env K_AES --to cbc \
  --to-key-env K_CBC --argon2-time 2
expect_contains "parameters go with argon2id" "$err" "go with --to argon2id"

# After each kill no worker process of the run is left (they share its
# session), and every row holds its old value or an Argon2id string of its
# password, as the record says.
check_rows() {
  local left=
  for _ in $(seq 1 50); do
    left=$(pgrep -s "$1")
    [[ -z $left ]] && break
    sleep 0.1
  done
  [[ -z $left ]] && ok || fail "after kill $kills: worker processes left: $left"
  expect_crash_state aes.hex:hex text.txt:argon2id "$2"
}
kill_repeatedly 40 "$want_kills" check_rows
((kills >= 6 && at_commit >= 2)) && ok || fail "only $kills kills ($at_commit at a commit)"

run 0 "${migrate[@]}"
run 0 "${fixture[@]}" check "$url" t "$rows" pw:text.txt:argon2id
echo "$out"
present=$(db_sql "SELECT count(*) FROM t WHERE pw IS NOT NULL AND pw <> ''")
expect_eq "every string records m=128, t=1" "$present" \
  "$(db_sql "SELECT count(*) FROM t WHERE pw LIKE '\$argon2id\$v=19\$m=128,t=1,p=1\$%'")"
run 0 "${migrate[@]}"
expect_contains "a second run" "$out" "already migrated"
# Its worker processes killed (as when memory runs out), the run fails with
# --keep-going too: the batch is rolled back, its values not counted as
# refused, and the record is left running.
db_new lost
"${fixture[@]}" load "$url" t "$rows" pw:text:aes.hex:hex || fail "load"
"$qx" migrate --db "$url" --table t --column pw --from aes --key-env K_AES --to argon2id \
  --argon2-memory 128 --argon2-time 1 --batch 40 --jobs 3 --no-progress --keep-going \
  >lost.out 2>lost.err &
pid=$!
workers=
# After a first commit, so that there is a record to be left running.
for _ in $(seq 1 100); do
  workers=$(pgrep -P $pid)
  done=$(db_sql "SELECT max(rows_done) FROM qxencode_migrations" 2>/dev/null)
  (($(wc -w <<<"$workers") >= 3 && ${done:-0} > 0)) && break
  sleep 0.1
done
# shellcheck disable=SC2086
kill -KILL $workers
wait $pid
expect_eq "a lost worker fails the migration" 1 $?
expect_contains "said so" "$(cat lost.err)" "an Argon2id worker process was lost"
expect_eq "no value refused for it" "" "$(grep 'left unchanged' lost.out lost.err)"
expect_contains "none counted" "$(cat lost.out)" " 0 refused"
expect_eq "the record is left running" running \
  "$(db_sql "SELECT state FROM qxencode_migrations WHERE table_name = 't'")"
finish
