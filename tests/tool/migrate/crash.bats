#!/usr/bin/env bats
# The migration killed with SIGKILL again and again: at random moments, and
# right after a batch's COMMIT was sent (before its answer). After each kill
# every row holds either its old or its new form, and the progress record
# says exactly which; then the same command finishes the work, and every row
# checks as a host calling QXEncode on the original password expects. Then
# all of it again with a writer process beside the runs, inserting rows and
# updating them in the old form: afterwards --catch-up leaves none old.

load "${BATS_TEST_DIRNAME}/../../support/bats/common"
# shellcheck source=db_lib.sh
source "$BATS_TEST_DIRNAME/db_lib.sh"
rows=${QX_CRASH_ROWS:-30000}

setup_file() {
  aes_to_cbc_fixture "$rows"
  db_fresh crash "$rows" pw:text:aes.hex:hex
  db_fresh crash_live "$rows" pw:text:aes.hex:hex
  if [[ $backend == sqlite ]]; then db_sql "PRAGMA journal_mode = wal" >/dev/null; fi
}
# A writer a failed test left running.
teardown() {
  if [[ -f writer.pid ]]; then
    kill "$(cat writer.pid)" 2>/dev/null || true
    rm -f writer.pid
  fi
}

# use NAME: the database, and the command the tests kill.
use() {
  db_use "$1"
  migrate=("$qx" migrate --db "$url" --table t --column pw --from aes --key-env K_AES --to cbc
           --to-key-env K_CBC2 --batch 50 --jobs 2 --no-progress)
}
# After each kill every row holds its old or its new form, as the record says.
check_rows() { expect_crash_state aes.hex:hex want.cbc:text "$2"; }

@test "killed again and again: after each kill every row old or new, as the record says" {
  use crash
  kill_repeatedly 60 12 check_rows 10 3
}

@test "after the kills, the same command finishes: every row checks, a second run converts nothing" {
  use crash
  finishes_and_stays want.cbc:text
}

@test "with a writer beside the runs: after each kill every row old or new, as the record says" {
  use crash_live
  /usr/bin/python3 "$here/writer.py" "$url" t pw "$rows" 100000 aes.hex plan 10 0.003 beyond \
    >"$BATS_TEST_TMPDIR/writer.out" 2>&1 3>&- &
  echo $! >writer.pid
  kill_repeatedly 60 12 check_rows 10 3
}

@test "with a writer, after the kills: the run finishes, and --catch-up leaves no row old" {
  use crash_live
  local code=0
  "${migrate[@]}" >"$BATS_TEST_TMPDIR/run.out" 2>&1 || code=$?
  ((code == 0)) || grep -q "rows are in the old form: run with --catch-up" "$BATS_TEST_TMPDIR/run.out" ||
    fail "the run ended with $code: $(head -c 300 "$BATS_TEST_TMPDIR/run.out")"
  run -0 --separate-stderr "${migrate[@]}" --catch-up
  run -0 "${fixture[@]}" livecheck "$url" t "$rows" pw plan aes.hex want.cbc
  assert_output --partial "old 0,"
}
