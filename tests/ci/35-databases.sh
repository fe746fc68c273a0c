#!/usr/bin/env bash
# Stage: qxencode migrate on real databases. Builds the tool with warnings as
# errors, starts a private PostgreSQL server and a private MariaDB server for
# this run (initdb, mariadb-install-db into fresh folders of the build tree,
# run as the postgres and mysql users, Unix sockets in those folders and
# 127.0.0.1 at free ports; stopped on exit even when tests fail), and runs the
# CTest entries of the label database (db.sqlite.*, db.postgresql.*,
# db.mariadb.*: the 100 000-row migration, the crash test, the behaviours,
# the checks of the data, keys, live applications, PostgreSQL's names and
# session, TLS against a second private server, MariaDB's server traps, and
# db.guarantees: the guarantee table's rows of both servers, each a named
# case), and the behaviours again under ThreadSanitizer. The builds compile in the crash
# tests' kill hook.
#
# Environment (set by tests/run-all.sh): QX_ROOT, QX_BUILD_ROOT, QX_JOBS,
# QX_JUNIT_DIR (JUnit files; default junit/ in the stage's build folder).
# Last line: "databases: N passed, N failed", from the JUnit files.
set -u
source "$(dirname "${BASH_SOURCE[0]}")/stage.bash"
stage_begin databases

for need in /usr/include/sqlite3.h /usr/include/postgresql/libpq-fe.h /usr/bin/sqlite3 \
            /usr/bin/psql /usr/bin/openssl /usr/include/mariadb/mysql.h /usr/sbin/mariadbd; do
  if [[ ! -e $need ]]; then
    echo "missing $need (packages libsqlite3-dev, libpq-dev, sqlite3, postgresql, openssl," \
      "libmariadb-dev, mariadb-server)" |
      tee "$out/prerequisites.log"
    case_result prerequisites fail "$out/prerequisites.log"
    finish
  fi
done
source "$root/tools/private-postgres.sh"
if [[ ! -x $pg_private_bin/initdb ]]; then
  echo "missing the PostgreSQL server binaries (package postgresql)" | tee "$out/prerequisites.log"
  case_result prerequisites fail "$out/prerequisites.log"
  finish
fi

# build NAME CMAKE-ARGS...: the tool and the reference driver in $out/NAME.
build() {
  local name=$1
  shift
  stage_build "$name" "$out/$name" "qxencode qxencode_reference" -DQXENCODE_BUILD_TOOLS=ON \
    -DQXENCODE_BUILD_TESTS=ON -DQXENCODE_DB_TESTS=ON "$@"
}

# run_tests NAME CTEST-ARGS...: the database tests of build NAME.
run_tests() {
  local name=$1
  shift
  stage_ctest "$name" "$out/$name" -L '^database$' "$@"
}

echo "-- PostgreSQL server in $out/pg"
# The server is not what is tested: a crash of the client is, so the server
# need not write through to the disk.
if ! pg_private_start "$out/pg" fsync=off synchronous_commit=off full_page_writes=off \
       >"$out/pg-start.log" 2>&1; then
  cat "$out/pg-start.log"
  case_result postgresql-server fail "$out/pg-start.log"
  finish
fi
echo "   PGHOST=$PGHOST PGPORT=$PGPORT"

echo "-- MariaDB server in $out/mariadb"
source "$root/tools/private-mariadb.sh"
# Defaults the tool's session must not inherit: a non-strict sql_mode that
# also changes what quotes and backslashes mean, MyISAM (no transactions)
# for new tables, REPEATABLE READ. Nor need this server write through.
if ! mariadb_private_start "$out/mariadb" --sql-mode=ANSI_QUOTES,NO_BACKSLASH_ESCAPES \
       --default-storage-engine=MyISAM --transaction-isolation=REPEATABLE-READ \
       --innodb-flush-log-at-trx-commit=0 --innodb-doublewrite=0 --innodb-buffer-pool-size=256M \
       >"$out/mariadb-start.log" 2>&1; then
  cat "$out/mariadb-start.log"
  case_result mariadb-server fail "$out/mariadb-start.log"
  finish
fi
echo "   MARIADB_PRIVATE_SOCKET=$MARIADB_PRIVATE_SOCKET MARIADB_PRIVATE_PORT=$MARIADB_PRIVATE_PORT"

build release -DCMAKE_BUILD_TYPE=RelWithDebInfo && run_tests release
# The workers under ThreadSanitizer, on the behaviours (the large tables would
# take long there).
build tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQXENCODE_SANITIZE=thread \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ &&
  TSAN_OPTIONS=halt_on_error=1 run_tests tsan -R 'cases$'
finish
