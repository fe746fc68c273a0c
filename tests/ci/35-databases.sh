#!/usr/bin/env bash
# Stage: qxencode migrate on real databases. Builds the tool with warnings as
# errors, starts a private PostgreSQL server for this run (initdb into a fresh
# folder of the build tree, run as the postgres user, a Unix socket in that
# folder and 127.0.0.1 at a free port; stopped on exit even when tests fail),
# and runs the CTest entries of the label database (db.sqlite.*,
# db.postgresql.*: the 100 000-row migration, the crash test, the behaviours),
# and the behaviours again under ThreadSanitizer.
#
# Environment (set by tests/run-all.sh): QX_ROOT, QX_BUILD_ROOT, QX_JOBS,
# QX_JUNIT_DIR. Last line: "databases: N passed, N failed".
set -u
root=${QX_ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}
out=${QX_BUILD_ROOT:-$root/build-ci}/databases
jobs=${QX_JOBS:-$(nproc 2>/dev/null || echo 2)}
junit=${QX_JUNIT_DIR:-$out/junit}
mkdir -p "$out" "$junit"

passed=0
failed=0
finish() {
  echo "databases: $passed passed, $failed failed"
  ((failed == 0))
  exit
}
missing() {
  echo "FAILED: missing $1"
  failed=$((failed + 1))
  finish
}

for need in /usr/include/sqlite3.h /usr/include/postgresql/libpq-fe.h /usr/bin/sqlite3 /usr/bin/psql; do
  [[ -e $need ]] || missing "$need (packages libsqlite3-dev, libpq-dev, sqlite3, postgresql)"
done
source "$root/tools/private-postgres.sh"
[[ -x $pg_private_bin/initdb ]] || missing "the PostgreSQL server binaries (package postgresql)"

# build NAME CMAKE-ARGS...: the tool and the reference driver in $out/NAME.
build() {
  local name=$1
  shift
  echo "-- $name build"
  if ! cmake -S "$root" -B "$out/$name" -G Ninja -DQXENCODE_WERROR=ON -DQXENCODE_BUILD_TOOLS=ON \
         -DQXENCODE_BUILD_TESTS=ON -DQXENCODE_DB_TESTS=ON "$@" >"$out/$name-configure.log" 2>&1 ||
     ! cmake --build "$out/$name" -j "$jobs" --target qxencode qxencode_reference; then
    echo "FAILED: $name build (configure log: $out/$name-configure.log)"
    failed=$((failed + 1))
    return 1
  fi
}

# run_tests NAME CTEST-ARGS...: the database tests of build NAME; the CTest
# summary is reworded so that the test command counts only the line at the end.
run_tests() {
  local name=$1
  shift
  local log=$out/$name-ctest.log
  rm -f "$junit/databases-$name.xml"
  ctest --test-dir "$out/$name" -L '^database$' -j "$jobs" --output-on-failure \
    --output-junit "$junit/databases-$name.xml" "$@" >"$log" 2>&1
  sed -E 's/([0-9]+)% tests passed, /\1% of tests passed, /' "$log"
  local line bad total
  line=$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
  if [[ -z $line ]]; then
    echo "FAILED: no test summary in the $name build"
    failed=$((failed + 1))
    return
  fi
  bad=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
  total=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\2/' <<<"$line")
  ((total > 0)) || { echo "FAILED: no database test ran in the $name build"; bad=1; }
  passed=$((passed + total - bad))
  failed=$((failed + bad))
}

echo "-- PostgreSQL server in $out/pg"
# The server is not what is tested: a crash of the client is, so the server
# need not write through to the disk.
if ! pg_private_start "$out/pg" fsync=off synchronous_commit=off full_page_writes=off; then
  echo "FAILED: the PostgreSQL server did not start"
  failed=$((failed + 1))
  finish
fi
echo "   PGHOST=$PGHOST PGPORT=$PGPORT"

build release -DCMAKE_BUILD_TYPE=RelWithDebInfo && run_tests release
# The workers under ThreadSanitizer, on the behaviours (the large tables would
# take long there).
build tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQXENCODE_SANITIZE=thread \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ &&
  TSAN_OPTIONS=halt_on_error=1 run_tests tsan -R 'cases$'
finish
