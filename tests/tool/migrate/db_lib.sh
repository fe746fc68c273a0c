# shellcheck shell=bash
# A library: the variables it sets are its callers', and the ones it reads
# (rows, migrate, bats's stderr) are theirs too.
# shellcheck disable=SC2034,SC2154
# Shared by the migration's bats files, sourced after common.bash. The test's
# environment names the tool (QX), the reference driver (QX_REFERENCE) and
# the backend (QX_BACKEND: sqlite, postgresql or mariadb); PostgreSQL tests
# use the server named by PGHOST, PGPORT, PGUSER, MariaDB tests the one whose
# socket is MARIADB_PRIVATE_SOCKET, as the user qx with MYSQL_PWD
# (tests/ci/35-databases.sh starts a private one of each).
#
# A file's databases and fixtures live in $BATS_FILE_TMPDIR, the tests' working
# folder (see migrate_setup); a test's own scratch in $BATS_TEST_TMPDIR.
# Absolute, since the tests run in their own folder; exported, so that a file
# sourced again after a cd sees them as they were given.
QX=$(realpath -s -- "${QX:?QX names the qxencode tool}")
QX_REFERENCE=$(realpath -s -- "${QX_REFERENCE:?QX_REFERENCE names the reference driver}")
export QX QX_REFERENCE
qx=$QX
reference=$QX_REFERENCE
backend=${QX_BACKEND:?QX_BACKEND is sqlite, postgresql or mariadb}
here=$BATS_TEST_DIRNAME
fixture=(/usr/bin/python3 "$here/fixture.py")
# For the server's client programs (pg_dump); the stage's server is not started here.
# shellcheck source=../../../tools/private-postgres.sh
source "$here/../../../tools/private-postgres.sh"
pg_bin=$pg_private_bin

# Keys of the test; the source forms are made with the first set.
export K_DES=des-key1 K_AES=aes-key-of-the-test K_LET=letkey K_CBC=cbc-key-old
export K_DES2=des-key2 K_AES2=second-aes-key K_LET2=letkey2 K_CBC2=cbc-key-new

# The MariaDB client as the tests' own session: the statements of the tests
# are standard SQL ("names", no backslash escapes), whatever the server's mode.
my_client=(/usr/bin/mariadb --no-defaults "--socket=${MARIADB_PRIVATE_SOCKET:-}" -u qx -N -B -r
           "--init-command=SET SESSION sql_mode = 'ANSI_QUOTES,NO_BACKSLASH_ESCAPES,STRICT_ALL_TABLES', default_storage_engine = InnoDB")

# migrate_setup: the working folder of every test of the file (its setup and
# setup_file call it), where the fixtures are.
migrate_setup() {
  cd "$BATS_FILE_TMPDIR" || return 1
}

# The hooks of most files; a file defines its own where it needs more.
setup() { migrate_setup; }
teardown_file() { db_drop_all; }

# only_on BACKEND: the case is BACKEND's, skipped on the others.
only_on() {
  [[ $backend == "$1" ]] || skip "$1's"
}

# A database's name on a server: the test's name and the file's run, so that
# the stages' runs of one file on several backends never meet.
db_name() { echo "qx_$1_$(cksum <<<"$BATS_FILE_TMPDIR" | cut -d ' ' -f 1)"; }

# db_new NAME: a fresh empty database, dropped by db_drop_all; sets $url
# (and $my_database on MariaDB).
db_new() {
  local name
  name=$(db_name "$1")
  case $backend in
    sqlite)
      rm -f "$BATS_FILE_TMPDIR/$1.db"
      /usr/bin/python3 -c 'import sqlite3, sys; sqlite3.connect(sys.argv[1]).execute("VACUUM")' \
        "$BATS_FILE_TMPDIR/$1.db"
      ;;
    postgresql)
      [[ -n ${PGHOST:-} ]] || fail "no PostgreSQL server: PGHOST is not set"
      echo "$name" >>"$BATS_FILE_TMPDIR/databases"
      "$pg_bin/dropdb" --if-exists "$name" >/dev/null 2>&1
      "$pg_bin/createdb" "$name" || fail "createdb $name"
      ;;
    mariadb)
      [[ -n ${MARIADB_PRIVATE_SOCKET:-} ]] || fail "no MariaDB server: MARIADB_PRIVATE_SOCKET is not set"
      echo "$name" >>"$BATS_FILE_TMPDIR/databases"
      "${my_client[@]}" -e "DROP DATABASE IF EXISTS $name; CREATE DATABASE $name" ||
        fail "CREATE DATABASE $name"
      ;;
    *) fail "unknown backend $backend" ;;
  esac
  db_use "$1"
}

# line FILE N: line N of FILE.
line() { sed -n "${2}p" "$1"; }

# db_fresh NAME ROWS COLUMN...: db_new NAME holding a table t of ROWS rows,
# which the fixture loads (COLUMN: its column arguments).
db_fresh() {
  db_new "$1"
  "${fixture[@]}" load "$url" t "$2" "${@:3}" || fail "load"
}

# db_use NAME: $url (and $my_database) of the database db_new NAME made, in
# an earlier test of the file or in its setup_file.
db_use() {
  case $backend in
    sqlite) url=sqlite:$BATS_FILE_TMPDIR/$1.db ;;
    postgresql) url=postgresql:///$(db_name "$1") ;;
    mariadb)
      my_database=$(db_name "$1")
      url="mysql://qx@/$my_database?socket=$MARIADB_PRIVATE_SOCKET"
      ;;
  esac
}

# db_drop_all: the file's databases on the servers (its teardown_file).
db_drop_all() {
  [[ -f $BATS_FILE_TMPDIR/databases ]] || return 0
  local d
  while read -r d; do
    case $backend in
      postgresql) "$pg_bin/dropdb" --if-exists "$d" >/dev/null 2>&1 ;;
      mariadb) "${my_client[@]}" -e "DROP DATABASE IF EXISTS \`$d\`" >/dev/null 2>&1 ;;
    esac
  done <"$BATS_FILE_TMPDIR/databases"
  return 0
}

# db_sql SQL...: runs statements on $url.
db_sql() {
  case $backend in
    sqlite) sqlite3 -bail "${url#sqlite:}" "$@" ;;
    postgresql)
      local args=() s
      for s in "$@"; do args+=(-c "$s"); done
      psql -X -q -A -t -v ON_ERROR_STOP=1 -d "$url" "${args[@]}"
      ;;
    mariadb)
      # A delimiter of its own: a statement may hold semicolons (a trigger's body).
      local s
      {
        echo "DELIMITER //qx//"
        for s in "$@"; do printf '%s//qx//\n' "$s"; done
      } | "${my_client[@]}" -D "$my_database"
      ;;
  esac
}

# db_hash: a hash of the whole content of $url.
db_hash() {
  case $backend in
    sqlite) sqlite3 "${url#sqlite:}" .dump | sha256sum ;;
    postgresql) "$pg_bin/pg_dump" --no-owner -d "$url" | grep -v -e '^--' -e '^\\restrict' -e '^\\unrestrict' | sha256sum ;;
    # The state table is made before a run's first transaction: its rows
    # count, its being there does not.
    mariadb)
      {
        /usr/bin/mariadb-dump --no-defaults "--socket=$MARIADB_PRIVATE_SOCKET" -u qx --skip-dump-date \
          --skip-comments --triggers "--ignore-table=$my_database.qxencode_migrations" "$my_database"
        "${my_client[@]}" -D "$my_database" -e "SELECT * FROM qxencode_migrations ORDER BY id" 2>/dev/null
      } | sha256sum
      ;;
  esac
}

# aes_to_cbc_fixture ROWS: the fixture's plaintexts, aes.hex (their old form)
# and want.cbc (their new form), in the working folder (for setup_file, which
# it moves there).
aes_to_cbc_fixture() {
  migrate_setup
  "${fixture[@]}" make "$BATS_FILE_TMPDIR" "$1" || fail "fixture"
  encode 3 K_AES <text.txt >aes.hex
  encode 6 K_CBC2 <text.txt >want.cbc
}
# The options from the one to the other.
to_cbc=(--from aes --key-env K_AES --to cbc --to-key-env K_CBC2 --no-progress)

# wait_until WHAT COMMAND: until COMMAND prints 1. The cases wait for a
# state they can see, never for a time; ten minutes is a safety net against
# a hung case, not a measure of anything.
wait_until() {
  local i
  for ((i = 0; i < 6000; i++)); do
    [[ $(eval "$2" 2>/dev/null) == 1 ]] && return 0
    sleep 0.1
  done
  fail "$1: never seen"
}

# session_open FD: a session of the test's own on $url (PostgreSQL,
# MariaDB), fed statements through descriptor FD (7, 8 or 9) so that it
# keeps its locks until session_close FD ends it (rolled back). Each client
# is started without the other sessions' pipes (nor bats's descriptor 3), so
# that it ends when its own is closed; a run started in the background beside
# a session closes them too (FD>&-).
session_open() {
  local pipe=$BATS_TEST_TMPDIR/session$1
  rm -f "$pipe"
  mkfifo "$pipe"
  case $backend in
    mariadb)
      "${my_client[@]}" -D "$my_database" --unbuffered <"$pipe" >"$pipe.out" 2>&1 3>&- 7>&- 8>&- 9>&- &
      ;;
    *)
      PGAPPNAME=qx_session psql -X -q -A -t -d "$url" <"$pipe" >"$pipe.out" 2>&1 3>&- 7>&- 8>&- 9>&- &
      ;;
  esac
  eval "session_pid$1=$!"
  eval "exec $1>\"\$pipe\""
}
# session_sql FD SQL: runs SQL in the session, and returns once it has.
session_sql() {
  local mark="done-$RANDOM$RANDOM"
  printf '%s;\nSELECT '"'%s'"';\n' "$2" "$mark" >&"$1"
  wait_until "session $1: $2" "grep -q '^$mark\$' '$BATS_TEST_TMPDIR/session$1.out' && echo 1"
}
session_close() {
  eval "exec $1>&-"
  eval "wait \$session_pid$1"
}

# hold_lock: another connection holds $url's table t locked (SQLite: the
# database's write lock; PostgreSQL, MariaDB: its row 1) from the moment
# this returns until release_lock.
hold_lock() {
  if [[ $backend != sqlite ]]; then
    session_open 9
    session_sql 9 "BEGIN; SELECT id FROM t WHERE id = 1 FOR UPDATE"
    return
  fi
  local pipe=$BATS_TEST_TMPDIR/hold
  rm -f "$pipe"
  mkfifo "$pipe"
  # It ends when the pipe it reads is closed.
  /usr/bin/python3 -c 'import sqlite3, sys
c = sqlite3.connect(sys.argv[1], isolation_level=None); c.execute("BEGIN IMMEDIATE")
print("locked", flush=True); sys.stdin.read()' "${url#sqlite:}" <"$pipe" >"$pipe.out" 3>&- 7>&- 8>&- &
  session_pid9=$!
  exec 9>"$pipe"
  wait_until "the holder's lock" "grep -qx locked '$pipe.out' && echo 1"
}
release_lock() { session_close 9; }

# encode METHOD KEYVAR <plain >stored: what a host calling QXEncode gets.
encode() {
  QX_KEY=${!2:-} "$reference" encode "$1" || fail "reference encode $1 with $2"
}

# kill_repeatedly ATTEMPTS WANT CHECK MIN AT_COMMIT: runs "${migrate[@]}" in a
# session of its own until it has been killed WANT times, in at most ATTEMPTS
# runs, and fails unless MIN of them were killed, AT_COMMIT at a commit. Every
# other run is killed right after its N-th COMMIT is sent (the tool's test
# hook), the others after a random delay. After each kill it calls CHECK with
# the killed run's process id and how it was killed. It stops when a run
# finishes, fails on any other exit, and sets kills and at_commit. The moments
# come from QX_CRASH_SEED, or the clock; the seed is printed to repeat a run.
kill_repeatedly() {
  local attempts=$1 want=$2 check=$3 min=$4 min_at_commit=$5 attempt pid code how
  local log=$BATS_TEST_TMPDIR/log
  local seed=${QX_CRASH_SEED:-$(date +%s)}
  RANDOM=$seed
  echo "seed $seed"
  kills=0
  at_commit=0
  for ((attempt = 0; attempt < attempts && kills < want; attempt++)); do
    if ((attempt % 2 == 0)); then
      QXENCODE_TEST_KILL_AT_COMMIT=$((RANDOM % 5 + 1)) setsid "${migrate[@]}" >"$log" 2>&1 3>&- &
      how="at a commit"
    else
      setsid "${migrate[@]}" >"$log" 2>&1 3>&- &
      how="after a random delay"
    fi
    pid=$!
    if [[ $how == "after a random delay" ]]; then
      sleep "0.0$((RANDOM % 10))$((RANDOM % 10))"
      kill -KILL "$pid" 2>/dev/null || true
    fi
    code=0
    wait "$pid" || code=$?
    if ((code == 137)); then
      kills=$((kills + 1))
      [[ $how == "at a commit" ]] && at_commit=$((at_commit + 1))
      "$check" "$pid" "$how"
    elif ((code == 0)) || grep -q "rows are in the old form: run with --catch-up" "$log"; then
      break # finished before the kill (with a writer beside it, maybe behind it)
    else
      fail "exit status $code ($how): $(head -c 300 "$log")"
    fi
  done
  echo "$kills kills, $at_commit of them at a commit"
  ((kills >= min && at_commit >= min_at_commit)) || fail "only $kills kills ($at_commit at a commit)"
}

# finishes_and_stays FILE:FORM: after the kills "${migrate[@]}" finishes the
# work, every row of t holds FORM of FILE's line (fixture.py check), and a
# second run converts nothing.
finishes_and_stays() {
  run -0 --separate-stderr "${migrate[@]}"
  run -0 "${fixture[@]}" check "$url" t "$rows" "pw:$1"
  run -0 --separate-stderr "${migrate[@]}"
  assert_output --partial "already migrated"
}

# expect_crash_state OLD NEW HOW: after kill number $kills (made HOW), each of
# the $rows rows of t holds in pw its OLD or its NEW form (crashcheck's
# FILE:FORM arguments), as the progress record says.
expect_crash_state() {
  local check=$BATS_TEST_TMPDIR/check
  "${fixture[@]}" crashcheck "$url" t "$rows" pw "$1" "$2" >"$check" 2>&1 ||
    fail "after kill $kills ($3): $(head -c 400 "$check")"
}
