#!/usr/bin/env bash
# The migration killed with SIGKILL again and again: at random moments, and
# right after a batch's COMMIT was sent (before its answer). After each kill
# every row holds either its old or its new form, and the progress record
# says exactly which; then the same command finishes the work, and every row
# checks as a host calling QXEncode on the original password expects.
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
finish
