#!/usr/bin/env bash
# The migration killed with SIGKILL again and again: at random moments, and
# right after a batch's COMMIT was sent (before its answer). After each kill
# every row holds either its old or its new form, and the progress record
# says exactly which; then the same command finishes the work, and every row
# checks as a host calling QXEncode on the original password expects. Then
# all of it again with a writer process beside the runs, inserting rows and
# updating them in the old form: afterwards --catch-up leaves none old.
source "$(dirname "${BASH_SOURCE[0]}")/db_lib.sh"
rows=${QX_CRASH_ROWS:-30000}
want_kills=12

"${fixture[@]}" make "$work" "$rows" || { fail "fixture"; finish; }
encode 3 K_AES <text.txt >aes.hex
encode 6 K_CBC2 <text.txt >want.cbc
db_new crash
"${fixture[@]}" load "$url" t "$rows" pw:text:aes.hex:hex || { fail "load"; finish; }
migrate=("$qx" migrate --db "$url" --table t --column pw --from aes --key-env K_AES --to cbc
         --to-key-env K_CBC2 --batch 50 --jobs 2 --no-progress)

# After each kill every row holds its old or its new form, as the record says.
check_rows() { expect_crash_state aes.hex:hex want.cbc:text "$2"; }
kill_repeatedly 60 "$want_kills" check_rows
((kills >= 10 && at_commit >= 3)) && ok || fail "only $kills kills ($at_commit at a commit)"

run 0 "${migrate[@]}"
run 0 "${fixture[@]}" check "$url" t "$rows" pw:want.cbc:text
echo "$out"
run 0 "${migrate[@]}"
expect_contains "after the crashes, a second run" "$out" "already migrated"

db_new crash_live
"${fixture[@]}" load "$url" t "$rows" pw:text:aes.hex:hex || { fail "load"; finish; }
[[ $backend == sqlite ]] && db_sql "PRAGMA journal_mode = wal" >/dev/null
migrate=("$qx" migrate --db "$url" --table t --column pw --from aes --key-env K_AES --to cbc
         --to-key-env K_CBC2 --batch 50 --jobs 2 --no-progress)
/usr/bin/python3 "$here/writer.py" "$url" t pw "$rows" 100000 aes.hex plan 10 0.003 beyond \
  >writer.out 2>&1 &
app=$!
kill_repeatedly 60 "$want_kills" check_rows
((kills >= 10 && at_commit >= 3)) && ok || fail "with a writer: only $kills kills ($at_commit at a commit)"
kill "$app"
wait "$app" 2>/dev/null
"${migrate[@]}" >run.out 2>&1
status=$?
((status == 0)) || grep -q "rows are in the old form: run with --catch-up" run.out ||
  fail "with a writer: the run ended with $status: $(head -c 300 run.out)"
run 0 "${migrate[@]}" --catch-up
run 0 "${fixture[@]}" livecheck "$url" t "$rows" pw plan aes.hex want.cbc
expect_contains "with a writer: every row new after --catch-up" "$out" "old 0,"
echo "$out"
finish
