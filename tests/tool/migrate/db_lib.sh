# Shared by the migration tests: bash test_X.sh QXENCODE REFERENCE BACKEND
# BACKEND is sqlite, postgresql or mariadb; PostgreSQL tests use the server
# named by PGHOST, PGPORT, PGUSER, MariaDB tests the one whose socket is
# MARIADB_PRIVATE_SOCKET, as the user qx with MYSQL_PWD
# (tests/ci/35-databases.sh starts a private one of each).
backend=$3
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
set -- "$1" "$2" ""
source "$here/../lib.sh"
fixture=(/usr/bin/python3 "$here/fixture.py")
# For the server's client programs (pg_dump); the stage's server is not started here.
source "$here/../../../tools/private-postgres.sh"
pg_bin=$pg_private_bin

# Keys of the test; the source forms are made with the first set.
export K_DES=des-key1 K_AES=aes-key-of-the-test K_LET=letkey K_CBC=cbc-key-old
export K_DES2=des-key2 K_AES2=second-aes-key K_LET2=letkey2 K_CBC2=cbc-key-new

# The MariaDB client as the tests' own session: the statements of the tests
# are standard SQL ("names", no backslash escapes), whatever the server's mode.
my_client=(/usr/bin/mariadb --no-defaults "--socket=${MARIADB_PRIVATE_SOCKET:-}" -u qx -N -B -r
           "--init-command=SET SESSION sql_mode = 'ANSI_QUOTES,NO_BACKSLASH_ESCAPES,STRICT_ALL_TABLES', default_storage_engine = InnoDB")

pg_databases=()
my_databases=()
cleanup() {
  for d in "${pg_databases[@]}"; do "$pg_bin/dropdb" --if-exists "$d" >/dev/null 2>&1; done
  for d in "${my_databases[@]}"; do "${my_client[@]}" -e "DROP DATABASE IF EXISTS \`$d\`" >/dev/null 2>&1; done
  rm -rf "$work"
}
trap cleanup EXIT

# db_new NAME: a fresh empty database; sets $url.
db_new() {
  case $backend in
    sqlite)
      rm -f "$work/$1.db"
      /usr/bin/python3 -c 'import sqlite3, sys; sqlite3.connect(sys.argv[1]).execute("VACUUM")' \
        "$work/$1.db"
      url=sqlite:$work/$1.db
      ;;
    postgresql)
      [[ -n ${PGHOST:-} ]] || { fail "no PostgreSQL server: PGHOST is not set"; finish; }
      local name="qx_$1_$$"
      "$pg_bin/dropdb" --if-exists "$name" >/dev/null 2>&1
      "$pg_bin/createdb" "$name" || { fail "createdb $name"; finish; }
      pg_databases+=("$name")
      url=postgresql:///$name
      ;;
    mariadb)
      [[ -n ${MARIADB_PRIVATE_SOCKET:-} ]] || { fail "no MariaDB server: MARIADB_PRIVATE_SOCKET is not set"; finish; }
      local name="qx_$1_$$"
      "${my_client[@]}" -e "DROP DATABASE IF EXISTS $name; CREATE DATABASE $name" ||
        { fail "CREATE DATABASE $name"; finish; }
      my_databases+=("$name")
      my_database=$name
      url="mysql://qx@/$name?socket=$MARIADB_PRIVATE_SOCKET"
      ;;
    *)
      fail "unknown backend $backend"
      finish
      ;;
  esac
}

# db_sql SQL...: runs statements on $url.
db_sql() {
  case $backend in
    sqlite) sqlite3 -bail "${url#sqlite:}" "$@" ;;
    postgresql)
      local args=()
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

# aes_to_cbc ROWS: the fixture's plaintexts, aes.hex (their old form) and
# want.cbc (their new form), and to_cbc, the options from the one to the other.
aes_to_cbc() {
  "${fixture[@]}" make "$work" "$1" || { fail "fixture"; finish; }
  encode 3 K_AES <text.txt >aes.hex
  encode 6 K_CBC2 <text.txt >want.cbc
  to_cbc=(--from aes --key-env K_AES --to cbc --to-key-env K_CBC2 --no-progress)
}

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
  return 1
}

# session_open FD: a session of the test's own on $url (PostgreSQL,
# MariaDB), fed statements through descriptor FD (7, 8 or 9) so that it
# keeps its locks until session_close FD ends it (rolled back). Each client
# is started without the other sessions' pipes, so that it ends when its own
# is closed; a run started in the background beside a session closes them
# too (FD>&-).
session_open() {
  rm -f "$work/session$1"
  mkfifo "$work/session$1"
  case $backend in
    mariadb)
      "${my_client[@]}" -D "$my_database" --unbuffered <"$work/session$1" >"$work/session$1.out" \
        2>&1 7>&- 8>&- 9>&- &
      ;;
    *)
      PGAPPNAME=qx_session psql -X -q -A -t -d "$url" <"$work/session$1" >"$work/session$1.out" \
        2>&1 7>&- 8>&- 9>&- &
      ;;
  esac
  eval "session_pid$1=$!"
  eval "exec $1>\"\$work/session\$1\""
}
# session_sql FD SQL: runs SQL in the session, and returns once it has.
session_sql() {
  local mark="done-$RANDOM$RANDOM"
  printf '%s;\nSELECT '"'%s'"';\n' "$2" "$mark" >&"$1"
  wait_until "session $1: $2" "grep -q '^$mark\$' '$work/session$1.out' && echo 1"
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
  rm -f "$work/hold"
  mkfifo "$work/hold"
  # It ends when the pipe it reads is closed.
  /usr/bin/python3 -c 'import sqlite3, sys
c = sqlite3.connect(sys.argv[1], isolation_level=None); c.execute("BEGIN IMMEDIATE")
print("locked", flush=True); sys.stdin.read()' "${url#sqlite:}" <"$work/hold" >holder 7>&- 8>&- &
  session_pid9=$!
  exec 9>"$work/hold"
  wait_until "the holder's lock" "grep -qx locked holder && echo 1"
}
release_lock() { session_close 9; }

# encode METHOD KEYVAR <plain >stored: what a host calling QXEncode gets.
encode() {
  QX_KEY=${!2:-} "$reference" encode "$1" || fail "reference encode $1 with $2"
}

# kill_repeatedly ATTEMPTS WANT CHECK: runs "${migrate[@]}" in a session of its
# own until it has been killed WANT times, in at most ATTEMPTS runs. Every
# other run is killed right after its N-th COMMIT is sent (the tool's test
# hook), the others after a random delay. After each kill it calls CHECK with
# the killed run's process id and how it was killed. It stops when a run
# finishes, fails on any other exit, and sets kills and at_commit. The moments
# come from QX_CRASH_SEED, or the clock; the seed is printed to repeat a run.
kill_repeatedly() {
  local attempts=$1 want=$2 check=$3 attempt pid status how
  local seed=${QX_CRASH_SEED:-$(date +%s)}
  RANDOM=$seed
  echo "seed $seed"
  kills=0
  at_commit=0
  for ((attempt = 0; attempt < attempts && kills < want; attempt++)); do
    if ((attempt % 2 == 0)); then
      QXENCODE_TEST_KILL_AT_COMMIT=$((RANDOM % 5 + 1)) setsid "${migrate[@]}" >log 2>&1 &
      how="at a commit"
    else
      setsid "${migrate[@]}" >log 2>&1 &
      how="after a random delay"
    fi
    pid=$!
    if [[ $how == "after a random delay" ]]; then
      sleep "0.0$((RANDOM % 10))$((RANDOM % 10))"
      kill -KILL "$pid" 2>/dev/null
    fi
    wait "$pid"
    status=$?
    if ((status == 137)); then
      kills=$((kills + 1))
      [[ $how == "at a commit" ]] && at_commit=$((at_commit + 1))
      "$check" "$pid" "$how"
    elif ((status == 0)) || grep -q "rows are in the old form: run with --catch-up" log; then
      break  # finished before the kill (with a writer beside it, maybe behind it)
    else
      fail "exit status $status ($how): $(head -c 300 log)"
      break
    fi
  done
  echo "$kills kills, $at_commit of them at a commit"
}

# expect_crash_state OLD NEW HOW: after kill number $kills (made HOW), each of
# the $rows rows of t holds in pw its OLD or its NEW form (crashcheck's
# FILE:FORM arguments), as the progress record says.
expect_crash_state() {
  if "${fixture[@]}" crashcheck "$url" t "$rows" pw "$1" "$2" >check 2>&1; then
    ok
  else
    fail "after kill $kills ($3): $(head -c 400 check)"
  fi
}
