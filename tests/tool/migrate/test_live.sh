#!/usr/bin/env bash
# Live applications: a writer process (writer.py) inserting and updating rows
# in the old form while the migration runs (SQLite in WAL and rollback-journal
# mode, PostgreSQL): afterwards --verify counts exactly the rows the writer
# left in the old form, --catch-up brings them to none, and every row holds
# the new form of its password. --into --online keeps the new column true
# while the writer goes on, and --finish drops its trigger. Argon2id batches
# are sized by time, so that a writer waiting for its lock never waits long;
# --lock-timeout says how long the run waits for the application's locks.
source "$(dirname "${BASH_SOURCE[0]}")/db_lib.sh"
rows=3000
aes_to_cbc "$rows"
writer=(/usr/bin/python3 "$here/writer.py")

# counted OUTPUT CLASS: the count of a class in --verify's first line.
counted() { sed -n "1s/.* \([0-9,]*\) $2,.*/\1/p" <<<"$1" | tr -d ,; }

# The options that go together, and their numbers read as every other option's are.
db_new usage
for bad in "--online" "--finish" "--verify --catch-up" "--into pw2 --online --verify" \
           "--lock-timeout 0" "--pause -1" "--batch-seconds 0" "--pause 0x10" \
           "--lock-timeout 1e1" "--pause 1 --pause 2"; do
  # shellcheck disable=SC2086
  run 64 "$qx" migrate --db "$url" --table t --column pw "${to_cbc[@]}" $bad
  [[ $err == "qxencode: "* ]] && ok || fail "$bad: $err"
done

modes=(default)
[[ $backend == sqlite ]] && modes=(wal delete)
for mode in "${modes[@]}"; do
  # --- a writer beside the migration --------------------------------------------
  db_new "live_$mode"
  "${fixture[@]}" load "$url" t "$rows" pw:text:aes.hex:hex || { fail "load"; finish; }
  [[ $mode != default ]] && db_sql "PRAGMA journal_mode = $mode" >/dev/null
  "${writer[@]}" "$url" t pw "$rows" 600 aes.hex plan >writer.out 2>&1 &
  app=$!
  "$qx" migrate --db "$url" --table t --column pw "${to_cbc[@]}" --batch 200 --pause 40 \
    >run.out 2>&1
  status=$?
  wait "$app" || fail "$mode: the writer failed: $(tail -n 1 writer.out)"
  ((status == 0)) || grep -q "rows are in the old form: run with --catch-up" run.out ||
    fail "$mode: the run ended with $status: $(head -c 300 run.out)"
  run 0 "${fixture[@]}" livecheck "$url" t "$rows" pw plan aes.hex want.cbc
  old=$(sed -n 's/^old \([0-9]*\),.*/\1/p' <<<"$out")
  ((old > 0)) && ok || fail "$mode: the writer left no row in the old form: $out"
  run 1 "$qx" migrate --db "$url" --table t --column pw "${to_cbc[@]}" --verify
  expect_eq "$mode: --verify counts the rows left old" "$old" "$(counted "$out" old)"
  expect_eq "$mode: none of neither form" 0 "$(counted "$out" neither)"
  run 0 "$qx" migrate --db "$url" --table t --column pw "${to_cbc[@]}" --catch-up
  run 0 "${fixture[@]}" livecheck "$url" t "$rows" pw plan aes.hex want.cbc
  expect_contains "$mode: after --catch-up every row new" "$out" "old 0,"
  run 0 "$qx" migrate --db "$url" --table t --column pw "${to_cbc[@]}" --verify

  # --- --into --online: the new column kept true -----------------------------------
  db_new "online_$mode"
  "${fixture[@]}" load "$url" t "$rows" pw:text:aes.hex:hex || { fail "load"; finish; }
  [[ $mode != default ]] && db_sql "PRAGMA journal_mode = $mode" >/dev/null
  db_sql "ALTER TABLE t ADD COLUMN pw2 TEXT"
  "${writer[@]}" "$url" t pw "$rows" 600 aes.hex plan >writer.out 2>&1 &
  app=$!
  "$qx" migrate --db "$url" --table t --column pw --into pw2 --online "${to_cbc[@]}" --batch 200 \
    --pause 40 >run.out 2>&1
  status=$?
  expect_contains "$mode: the trigger named" "$(cat run.out)" "the trigger qxencode_t_pw clears pw2"
  wait "$app" || fail "$mode: the writer failed: $(tail -n 1 writer.out)"
  # A writer still busy after the run's passes leaves rows to catch up.
  ((status == 0)) || grep -q "rows are in the old form: run with --catch-up" run.out ||
    fail "$mode: the run ended with $status: $(head -c 300 run.out)"
  # Rows the writer changed after the run's last pass hold no new value.
  run 0 "$qx" migrate --db "$url" --table t --column pw --into pw2 "${to_cbc[@]}" --catch-up
  run 0 "$qx" migrate --db "$url" --table t --column pw --into pw2 "${to_cbc[@]}" --verify
  run 0 "${fixture[@]}" livecheck "$url" t "$rows" pw2@pw plan want.cbc want.cbc
  expect_contains "$mode: every new value of its password" "$out" "wrong 0"
  run 0 "${fixture[@]}" livecheck "$url" t "$rows" pw plan aes.hex aes.hex
  run 0 "$qx" migrate --db "$url" --table t --column pw --into pw2 --finish
  expect_contains "$mode: --finish" "$out" "the trigger qxencode_t_pw was dropped"
  db_sql "INSERT INTO t (id, pw, pw2) VALUES (99999, 'old', 'kept')"
  expect_eq "$mode: no trigger after --finish" kept "$(db_sql "SELECT pw2 FROM t WHERE id = 99999")"
done

# --- Argon2id batches sized by time, beside a writer that waits 3 s at most ---------
db_new argon2
small=400
"${fixture[@]}" load "$url" t "$small" pw:text:aes.hex:hex || { fail "load"; finish; }
[[ $backend == sqlite ]] && db_sql "PRAGMA journal_mode = wal" >/dev/null
"${writer[@]}" "$url" t pw "$small" 60 aes.hex plan 3 0.05 >writer.out 2>&1 &
app=$!
"$qx" migrate --db "$url" --table t --column pw --from aes --key-env K_AES --to argon2id \
  --jobs 2 --no-progress >run.out 2>&1
status=$?
wait "$app"
expect_eq "the writer never waited past its timeout" 0 $?
cat writer.out
((status == 0)) || grep -q "rows are in the old form: run with --catch-up" run.out ||
  fail "argon2id beside a writer: the run ended with $status: $(head -c 300 run.out)"

# --- --lock-timeout --------------------------------------------------------------------
db_new locked
"${fixture[@]}" load "$url" t 50 pw:text:aes.hex:hex || { fail "load"; finish; }
hold_lock
run 1 "$qx" migrate --db "$url" --table t --column pw "${to_cbc[@]}" --lock-timeout 1
expect_contains "--lock-timeout" "$err" "locked by another"
expect_contains "--lock-timeout: as long as asked" "$err" "(waited 1 s, --lock-timeout)"
release_lock
finish
