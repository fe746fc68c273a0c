#!/usr/bin/env bats
# Live applications: a writer process (writer.py) inserting and updating rows
# in the old form while the migration runs (SQLite in WAL and rollback-journal
# mode, PostgreSQL, MariaDB): afterwards --verify counts exactly the rows the
# writer left in the old form, --catch-up brings them to none, and every row
# holds the new form of its password. --into --online keeps the new column
# true while the writer goes on, and --finish drops its trigger. Argon2id
# batches are sized by time, so that a writer waiting for its lock never
# waits long; --lock-timeout says how long the run waits for the
# application's locks.

# The helpers read the output of the `run`s they make, in the test that calls them.
# shellcheck disable=SC2030,SC2031
load "${BATS_TEST_DIRNAME}/../../support/bats/common"
# shellcheck source=db_lib.sh
source "$BATS_TEST_DIRNAME/db_lib.sh"
rows=3000
writer=(/usr/bin/python3 "$here/writer.py")

setup_file() {
  aes_to_cbc_fixture "$rows"
}

# counted OUTPUT CLASS: the count of a class in --verify's first line.
counted() { sed -n "1s/.* \([0-9,]*\) $2,.*/\1/p" <<<"$1" | tr -d ,; }

# finished_or_behind CODE LOG: a run beside a writer ends done, or with rows
# the writer left behind it.
finished_or_behind() {
  (($1 == 0)) || grep -q "rows are in the old form: run with --catch-up" "$2" ||
    fail "the run ended with $1: $(head -c 300 "$2")"
}

@test "options that do not go together, and numbers read as every other option's: usage errors" {
  db_new usage
  local bad
  for bad in "--online" "--finish" "--verify --catch-up" "--into pw2 --online --verify" \
             "--lock-timeout 0" "--pause -1" "--batch-seconds 0" "--pause 0x10" \
             "--lock-timeout 1e1" "--pause 1 --pause 2"; do
    echo "options: $bad"
    # shellcheck disable=SC2086
    run -64 --separate-stderr "$qx" migrate --db "$url" --table t --column pw "${to_cbc[@]}" $bad
    assert_stderr --regexp '^qxencode: '
  done
}

# fresh_beside_writer NAME MODE: a loaded table t in database NAME (SQLite in
# journal MODE), and a writer started beside it ($app).
fresh_beside_writer() {
  db_fresh "$1" "$rows" pw:text:aes.hex:hex
  if [[ $2 != default ]]; then db_sql "PRAGMA journal_mode = $2" >/dev/null; fi
  [[ -z ${3:-} ]] || db_sql "ALTER TABLE t ADD COLUMN $3 TEXT"
  "${writer[@]}" "$url" t pw "$rows" 600 aes.hex plan >"$BATS_TEST_TMPDIR/writer.out" 2>&1 3>&- &
  app=$!
}

# beside_writer MODE: a writer beside the migration; --verify counts the rows
# it left old, --catch-up brings them to none.
beside_writer() {
  local mode=$1 code=0 old log=$BATS_TEST_TMPDIR/run.out
  fresh_beside_writer "live_$mode" "$mode"
  "$qx" migrate --db "$url" --table t --column pw "${to_cbc[@]}" --batch 200 --pause 40 \
    >"$log" 2>&1 || code=$?
  wait "$app" || fail "the writer failed: $(tail -n 1 "$BATS_TEST_TMPDIR/writer.out")"
  finished_or_behind "$code" "$log"
  run -0 "${fixture[@]}" livecheck "$url" t "$rows" pw plan aes.hex want.cbc
  old=$(sed -n 's/^old \([0-9]*\),.*/\1/p' <<<"$output")
  ((old > 0)) || fail "the writer left no row in the old form: $output"
  run -1 --separate-stderr "$qx" migrate --db "$url" --table t --column pw "${to_cbc[@]}" --verify
  echo "--verify: $output"
  assert_equal "$(counted "$output" old)" "$old"
  assert_equal "$(counted "$output" neither)" 0
  run -0 --separate-stderr "$qx" migrate --db "$url" --table t --column pw "${to_cbc[@]}" --catch-up
  run -0 "${fixture[@]}" livecheck "$url" t "$rows" pw plan aes.hex want.cbc
  assert_output --partial "old 0,"
  run -0 --separate-stderr "$qx" migrate --db "$url" --table t --column pw "${to_cbc[@]}" --verify
}

# online_beside_writer MODE: --into --online keeps the new column true while
# the writer goes on; --finish drops the trigger.
online_beside_writer() {
  local mode=$1 code=0 log=$BATS_TEST_TMPDIR/run.out
  fresh_beside_writer "online_$mode" "$mode" pw2
  "$qx" migrate --db "$url" --table t --column pw --into pw2 --online "${to_cbc[@]}" --batch 200 \
    --pause 40 >"$log" 2>&1 || code=$?
  grep -q "the trigger qxencode_t_pw clears pw2" "$log" || fail "the trigger not named: $(cat "$log")"
  wait "$app" || fail "the writer failed: $(tail -n 1 "$BATS_TEST_TMPDIR/writer.out")"
  # A writer still busy after the run's passes leaves rows to catch up.
  finished_or_behind "$code" "$log"
  # Rows the writer changed after the run's last pass hold no new value.
  run -0 --separate-stderr "$qx" migrate --db "$url" --table t --column pw --into pw2 "${to_cbc[@]}" \
    --catch-up
  run -0 --separate-stderr "$qx" migrate --db "$url" --table t --column pw --into pw2 "${to_cbc[@]}" \
    --verify
  run -0 "${fixture[@]}" livecheck "$url" t "$rows" pw2@pw plan want.cbc want.cbc
  assert_output --partial "wrong 0"
  run -0 "${fixture[@]}" livecheck "$url" t "$rows" pw plan aes.hex aes.hex
  run -0 --separate-stderr "$qx" migrate --db "$url" --table t --column pw --into pw2 --finish
  assert_output --partial "the trigger qxencode_t_pw was dropped"
  db_sql "INSERT INTO t (id, pw, pw2) VALUES (99999, 'old', 'kept')"
  assert_equal "$(db_sql "SELECT pw2 FROM t WHERE id = 99999")" kept
}

first_mode=default
[[ $backend == sqlite ]] && first_mode=wal

@test "a writer beside the run (SQLite: WAL): --verify counts the rows left old, --catch-up none" {
  beside_writer "$first_mode"
}

@test "a writer beside --into --online (SQLite: WAL): the new column kept true, --finish" {
  online_beside_writer "$first_mode"
}

@test "SQLite, rollback journal: a writer beside the run, --verify and --catch-up" {
  only_on sqlite
  beside_writer delete
}

@test "SQLite, rollback journal: a writer beside --into --online, --finish" {
  only_on sqlite
  online_beside_writer delete
}

@test "Argon2id batches sized by time: a writer beside them never waits past its 3 s" {
  local small=400 code=0 log=$BATS_TEST_TMPDIR/run.out
  db_fresh argon2 "$small" pw:text:aes.hex:hex
  if [[ $backend == sqlite ]]; then db_sql "PRAGMA journal_mode = wal" >/dev/null; fi
  "${writer[@]}" "$url" t pw "$small" 60 aes.hex plan 3 0.05 >"$BATS_TEST_TMPDIR/writer.out" 2>&1 3>&- &
  app=$!
  "$qx" migrate --db "$url" --table t --column pw --from aes --key-env K_AES --to argon2id \
    --jobs 2 --no-progress >"$log" 2>&1 || code=$?
  wait "$app" || fail "the writer waited past its timeout: $(cat "$BATS_TEST_TMPDIR/writer.out")"
  finished_or_behind "$code" "$log"
}

@test "--lock-timeout: the run waits as long as asked for the application's lock" {
  db_fresh locked 50 pw:text:aes.hex:hex
  hold_lock
  run -1 --separate-stderr "$qx" migrate --db "$url" --table t --column pw "${to_cbc[@]}" \
    --lock-timeout 1
  assert_stderr --partial "locked by another"
  assert_stderr --partial "(waited 1 s, --lock-timeout)"
  release_lock
}
