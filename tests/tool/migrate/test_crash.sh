#!/usr/bin/env bash
# The migration killed with SIGKILL again and again: at random moments, and
# right after a batch's COMMIT was sent (before its answer). After each kill
# every row holds either its old or its new form, and the progress record
# says exactly which; then the same command finishes the work, and every row
# checks as a host calling QXEncode on the original password expects.
source "$(dirname "${BASH_SOURCE[0]}")/db_lib.sh"
rows=${QX_CRASH_ROWS:-30000}
want_kills=12
seed=${QX_CRASH_SEED:-$(date +%s)}
RANDOM=$seed
echo "seed $seed"

"${fixture[@]}" make "$work" "$rows" || { fail "fixture"; finish; }
encode 3 K_AES <text.txt >aes.hex
encode 6 K_CBC2 <text.txt >want.cbc
db_new crash
"${fixture[@]}" load "$url" t "$rows" pw:text:aes.hex:hex || { fail "load"; finish; }
migrate=("$qx" migrate --db "$url" --table t --column pw --from aes --key-env K_AES --to cbc
         --to-key-env K_CBC2 --batch 50 --jobs 2 --no-progress)

kills=0
at_commit=0
for ((attempt = 0; attempt < 60 && kills < want_kills; attempt++)); do
  if ((attempt % 2 == 0)); then
    QXENCODE_TEST_KILL_AT_COMMIT=$((RANDOM % 5 + 1)) "${migrate[@]}" >log 2>&1
    status=$?
    how="at a commit"
  else
    "${migrate[@]}" >log 2>&1 &
    pid=$!
    sleep "0.0$((RANDOM % 10))$((RANDOM % 10))"
    kill -KILL "$pid" 2>/dev/null
    wait "$pid"
    status=$?
    how="after a random delay"
  fi
  if ((status == 137)); then
    kills=$((kills + 1))
    [[ $how == "at a commit" ]] && at_commit=$((at_commit + 1))
    if ! "${fixture[@]}" crashcheck "$url" t "$rows" pw aes.hex:hex want.cbc:text >check 2>&1; then
      fail "after kill $kills ($how): $(head -c 400 check)"
    else
      ok
    fi
  elif ((status == 0)); then
    break  # finished before the kill
  else
    fail "exit status $status ($how): $(head -c 300 log)"
    break
  fi
done
echo "$kills kills, $at_commit of them at a commit"
((kills >= 10 && at_commit >= 3)) && ok || fail "only $kills kills ($at_commit at a commit)"

run 0 "${migrate[@]}"
run 0 "${fixture[@]}" check "$url" t "$rows" pw:want.cbc:text
echo "$out"
run 0 "${migrate[@]}"
expect_contains "after the crashes, a second run" "$out" "already migrated"
finish
