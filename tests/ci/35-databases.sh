#!/usr/bin/env bash
# Stage: qxencode migrate on real databases. Starts a private PostgreSQL
# server and a private MariaDB server for this run (tests/ci/db-servers.bash:
# fresh folders of the build tree, run as the postgres and mysql users, Unix
# sockets in those folders and 127.0.0.1 at free ports; stopped on exit even
# when tests fail), and runs the presets databases (the CTest entries of the
# label database: db.sqlite.*, db.postgresql.*, db.mariadb.*: the 100 000-row
# migration, the crash test, the behaviours, the checks of the data, keys,
# live applications, PostgreSQL's names and session, TLS against a second
# private server, MariaDB's server traps, and db.guarantees: the guarantee
# table's rows of both servers, each a named case) and databases-tsan (the
# behaviours under ThreadSanitizer), on the builds of the presets tool and
# tool-tsan, which 30-tool.sh has built: they hold the database tests and
# compile in the crash tests' kill hook.
#
# Environment (set by tests/run-all.sh): QX_ROOT, QX_BUILD_ROOT, QX_JOBS,
# QX_JUNIT_DIR (JUnit files; default junit/ in the stage's build folder).
# Last line: "databases: N passed, N failed", from the JUnit files.
set -u
# shellcheck source=stage.bash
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
# shellcheck source=db-servers.bash
source "$root/tests/ci/db-servers.bash"
if [[ ! -x $pg_private_bin/initdb ]]; then
  echo "missing the PostgreSQL server binaries (package postgresql)" | tee "$out/prerequisites.log"
  case_result prerequisites fail "$out/prerequisites.log"
  finish
fi

for server in postgresql mariadb; do
  if ! db_server_start "$server" "$out"; then
    case_result "$server-server" fail "$out/$server-start.log"
    finish
  fi
done

# The tests wait on the servers half the time (two at a time kept two cores
# 54% busy, four at a time 78%): twice the stage's jobs run at once.
db_tests() {
  local jobs=$((2 * jobs))
  preset_test "$@"
}

# The tool stage's builds, which hold these tests too: after it, nothing to build.
preset_build release tool && db_tests release databases
# The workers under ThreadSanitizer, on the behaviours (the large tables would
# take long there).
preset_build tsan tool-tsan && db_tests tsan databases-tsan
finish
