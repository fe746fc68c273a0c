# Threads or memory exhausted: a qxencode: message and exit 1, or fewer
# workers said once, never an abort. A sanitizer's runtime reserves more
# address space than any such limit allows, so those builds cannot run this.
defect_06_resources() {
  if grep -qaE '__(tsan|asan)_init' "$qx"; then
    echo "defect 06: limits not applicable to a sanitizer build; checked by the release build"
    return
  fi
  seq 1 20000 >numbers
  "$qx" encode -m base64 -j 2 <numbers >expected-numbers
  # Each thread reserves its stack: 200 of them do not fit in 150 MB. The
  # workers that do may then leave too little memory for the batches: the
  # run is done, or stops with its reason, but does not abort.
  bash -c 'ulimit -v 150000; exec "$0" encode -m base64 -j 200 <numbers' "$qx" >few.out 2>few.err
  local status=$?
  expect_eq "fewer workers said once" 1 "$(grep -c '^qxencode: .*workers could be started' few.err)"
  if ((status == 0)); then
    expect_same_file "all values converted by the workers there are" expected-numbers few.out
    expect_eq "nothing else said" 1 "$(wc -l <few.err)"
  else
    expect_eq "stopped, not aborted" 1 "$status"
    expect_eq "and said why" "qxencode: out of memory" "$(tail -n 1 few.err)"
  fi
  # verify starts its own threads, and goes on with those that started.
  paste -d, numbers expected-numbers >table
  bash -c 'ulimit -v 150000; exec "$0" verify -m base64 --csv --password-column 1 \
    --stored-column 2 -j 200 -i table' "$qx" >few.out 2>few.err
  status=$?
  expect_eq "verify: fewer workers said once" 1 "$(grep -c '^qxencode: .*workers could be started' few.err)"
  if ((status == 0)); then
    expect_eq "verify: every row checked" "20000 matched, 0 did not match, 0 absent" "$(cat few.out)"
    expect_eq "verify: nothing else said" 1 "$(wc -l <few.err)"
  else
    expect_eq "verify: stopped, not aborted" 1 "$status"
    expect_eq "verify: and said why" "qxencode: out of memory" "$(tail -n 1 few.err)"
  fi
  # One 12 MB value, within the most a value may hold, copied several
  # times, does not fit either.
  head -c 12000000 /dev/zero | tr '\0' a >long-value
  local mode
  for mode in "" "--csv -c 1"; do
    # shellcheck disable=SC2086
    run 1 bash -c 'ulimit -v 100000; exec "$0" encode -m base64 -j 2 $1 <long-value' "$qx" "$mode"
    expect_contains "memory exhausted ($mode)" "$err" "qxencode: out of memory"
    expect_eq "no abort ($mode)" "" "$(grep -i terminate "$work/err")"
  done
}
cases+=("06|exhausted threads or memory end in a message, not an abort|defect_06_resources")
