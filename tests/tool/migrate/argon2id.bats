#!/usr/bin/env bats
# migrate --to argon2id: a table of ROWS rows (default 3000) whose aes column
# is moved to Argon2id strings with small parameters, killed with SIGKILL
# again and again (at random moments, and right after a batch's COMMIT was
# sent). After each kill every row holds its old value or an Argon2id string
# of its password (checked by Python's argon2 module), the progress record
# says which, and no worker process of the killed run is left; then the same
# command finishes, every string records the parameters given, and a second
# run converts nothing.

load "${BATS_TEST_DIRNAME}/../../support/bats/common"
# shellcheck source=db_lib.sh
source "$BATS_TEST_DIRNAME/db_lib.sh"
rows=${QX_ARGON2ID_ROWS:-3000}

setup_file() {
  aes_to_cbc_fixture "$rows"
  db_fresh argon2id "$rows" pw:text:aes.hex:hex
}
setup() {
  migrate_setup
  db_use argon2id
  migrate=("$qx" migrate --db "$url" --table t --column pw --from aes --key-env K_AES --to argon2id
           --argon2-memory 128 --argon2-time 1 --batch 40 --jobs 3 --no-progress)
}

@test "refused before anything is read: argon2id as a source, a key for it, its parameters elsewhere" {
  local before
  before=$(db_hash)
  run -64 --separate-stderr "$qx" migrate --db "$url" --table t --column pw --from argon2id --to aes \
    --to-key-env K_AES
  assert_stderr --partial "argon2id is one-way"
  run -64 --separate-stderr "$qx" migrate --db "$url" --table t --column pw --from aes --key-env K_AES \
    --to argon2id --to-key-env K_AES
  assert_stderr --partial "argon2id takes no key"
  run -64 --separate-stderr "$qx" migrate --db "$url" --table t --column pw --from aes --key-env K_AES \
    --to cbc --to-key-env K_CBC --argon2-time 2
  assert_stderr --partial "go with --to argon2id"
  assert_equal "$(db_hash)" "$before"
}

# After each kill no worker process of the run is left (they share its
# session), and every row holds its old value or an Argon2id string of its
# password, as the record says.
check_rows() {
  local left=
  for _ in $(seq 1 50); do
    left=$(pgrep -s "$1" || true)
    [[ -z $left ]] && break
    sleep 0.1
  done
  [[ -z $left ]] || fail "after kill $kills: worker processes left: $left"
  expect_crash_state aes.hex:hex text.txt:argon2id "$2"
}

@test "killed again and again: no worker left, every row old or its Argon2id string, as recorded" {
  kill_repeatedly 40 8 check_rows 6 2
}

@test "after the kills the run finishes: each string with m=128, t=1; a second run converts nothing" {
  finishes_and_stays text.txt:argon2id
  assert_equal "$(db_sql "SELECT count(*) FROM t WHERE pw LIKE '\$argon2id\$v=19\$m=128,t=1,p=1\$%'")" \
    "$(db_sql "SELECT count(*) FROM t WHERE pw IS NOT NULL AND pw <> ''")"
}

# Its worker processes killed (as when memory runs out), the run fails with
# --keep-going too: the batch is rolled back, its values not counted as
# refused, and the record is left running.
@test "a lost worker fails the run even with --keep-going: nothing refused, the record left running" {
  db_fresh lost "$rows" pw:text:aes.hex:hex
  local out=$BATS_TEST_TMPDIR/lost.out err=$BATS_TEST_TMPDIR/lost.err pid workers='' rows_done code=0
  "$qx" migrate --db "$url" --table t --column pw --from aes --key-env K_AES --to argon2id \
    --argon2-memory 128 --argon2-time 1 --batch 40 --jobs 3 --no-progress --keep-going \
    >"$out" 2>"$err" 3>&- &
  pid=$!
  # After a first commit, so that there is a record to be left running.
  for _ in $(seq 1 100); do
    workers=$(pgrep -P $pid || true)
    rows_done=$(db_sql "SELECT max(rows_done) FROM qxencode_migrations" 2>/dev/null || true)
    (($(wc -w <<<"$workers") >= 3 && ${rows_done:-0} > 0)) && break
    sleep 0.1
  done
  # shellcheck disable=SC2086
  kill -KILL $workers
  wait $pid || code=$?
  assert_equal "$code" 1
  grep -q "an Argon2id worker process was lost" "$err" || fail "not said: $(cat "$err")"
  assert_equal "$(grep 'left unchanged' "$out" "$err")" ""
  grep -q " 0 refused" "$out" || fail "counted: $(cat "$out")"
  assert_equal "$(db_sql "SELECT state FROM qxencode_migrations WHERE table_name = 't'")" running
}
