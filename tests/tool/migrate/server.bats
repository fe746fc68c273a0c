#!/usr/bin/env bats
# MariaDB's own: the traps of its server, each with the case it would fail,
# and its URL, passwords and TLS. The private server of
# tests/ci/35-databases.sh runs with a non-strict sql_mode that also turns
# ANSI quotes on and backslash escapes off, MyISAM as the default engine and
# REPEATABLE READ: the tool's session sets its own.
#
# Every case that involves another session waits for a state it can see on
# the server (a session waiting for a lock, a lock's owner, a record), never
# for a time: on a loaded machine a run takes as long as it takes.

load "${BATS_TEST_DIRNAME}/../../support/bats/common"
# shellcheck source=db_lib.sh
source "$BATS_TEST_DIRNAME/db_lib.sh"
rows=300
tcp="127.0.0.1:${MARIADB_PRIVATE_PORT:-}"
# The tool's session on $my_database waits for a row lock.
lock_wait="db_sql \"SELECT count(*) > 0 FROM information_schema.INNODB_TRX x JOIN
  information_schema.PROCESSLIST p ON p.ID = x.trx_mysql_thread_id
  WHERE p.DB = DATABASE() AND x.trx_state = 'LOCK WAIT'\""
# The GET_LOCK of this database's records.
records_lock="CONCAT('qxencode_migrations:', DATABASE())"

setup_file() {
  [[ $backend == mariadb ]] || fail "server.bats is MariaDB's"
  aes_to_cbc_fixture "$rows"
}

fresh() {
  db_fresh "$1" "$rows" pw:text:aes.hex:hex pw2@pw:text:aes.hex:hex
}

# The trigger of --online keeps the sql_mode of the session that made it.
@test "the session's settings, whatever the server's: a strict trigger, an InnoDB state table" {
  fresh online
  local mode
  run -0 --separate-stderr "$qx" migrate --db "$url" --table t --column pw --into pw2 --online \
    "${to_cbc[@]}"
  mode=$(db_sql "SELECT SQL_MODE FROM information_schema.TRIGGERS WHERE TRIGGER_NAME = 'qxencode_t_pw'")
  [[ $mode == *STRICT_ALL_TABLES* ]] || fail "not strict: $mode"
  [[ $mode != *NO_BACKSLASH_ESCAPES* && $mode != *ANSI_QUOTES* ]] ||
    fail "the server's sql_mode was kept: $mode"
  assert_equal "$(db_sql "SELECT ENGINE FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'qxencode_migrations'")" \
    InnoDB
  run -0 "${fixture[@]}" check "$url" t "$rows" pw:aes.hex:hex pw2@pw:want.cbc:text
}

@test "after --online: the trigger clears the new column where the password changed; caught up, finished" {
  db_use online
  # The application changes a password and adds a user: the trigger clears
  # the new column, and the next run converts those rows again.
  db_sql "UPDATE t SET pw = '$(sed -n 9p aes.hex)' WHERE id = 8" \
    "INSERT INTO t (id, pw) VALUES ($((rows + 1)), '$(sed -n 9p aes.hex)')" \
    "UPDATE t SET note = 'unchanged password' WHERE id = 10"
  assert_equal \
    "$(db_sql "SELECT coalesce(pw2, 'NULL') FROM t WHERE id IN (8, $((rows + 1))) ORDER BY id" | paste -sd ' ')" \
    "NULL NULL"
  assert_equal "$(db_sql "SELECT pw2 FROM t WHERE id = 10")" "$(sed -n 10p want.cbc)"
  run -1 --separate-stderr "$qx" migrate --db "$url" --table t --column pw --into pw2 --verify \
    "${to_cbc[@]}"
  assert_output --partial "2 old"
  run -0 --separate-stderr "$qx" migrate --db "$url" --table t --column pw --into pw2 --catch-up \
    "${to_cbc[@]}"
  assert_equal \
    "$(db_sql "SELECT pw2 FROM t WHERE id IN (8, $((rows + 1))) ORDER BY id" | paste -sd ' ')" \
    "$(sed -n 9p want.cbc) $(sed -n 9p want.cbc)"
  run -0 --separate-stderr "$qx" migrate --db "$url" --table t --column pw --into pw2 --finish \
    "${to_cbc[@]}"
  assert_output --partial "was dropped"
  assert_equal "$(db_sql "SELECT count(*) FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = DATABASE()")" 0
}

# Under REPEATABLE READ its gap locks held the application's INSERT of a key
# between two of the batch's rows until the batch committed. The batch is
# held inside its read: the test's session locks its last row.
@test "READ COMMITTED: a batch's FOR UPDATE holds back no insert between its rows" {
  db_new gaps
  local i inserts=() migration code=0 out=$BATS_TEST_TMPDIR/gaps.out
  for i in $(seq 1 12); do inserts+=("INSERT INTO g VALUES ($((i * 10)), '$(sed -n "${i}p" aes.hex)')"); done
  db_sql "CREATE TABLE g (id INTEGER PRIMARY KEY, pw VARCHAR(200))" "${inserts[@]}"
  session_open 7
  session_sql 7 "BEGIN; SELECT id FROM g WHERE id = 120 FOR UPDATE"
  "$qx" migrate --db "$url" --table g --column pw "${to_cbc[@]}" --batch 12 --lock-timeout 600 \
    >"$out" 2>&1 3>&- 7>&- &
  migration=$!
  wait_until "gaps: the batch waits at its last row" "$lock_wait"
  "${my_client[@]}" -D "$my_database" -e "SET SESSION innodb_lock_wait_timeout = 1;
       INSERT INTO g VALUES (15, '$(sed -n 20p aes.hex)')" 2>"$BATS_TEST_TMPDIR/gaps.err" ||
    fail "an insert between the batch's rows waited: $(cat "$BATS_TEST_TMPDIR/gaps.err")"
  session_close 7
  wait "$migration" || code=$?
  # The row came in behind the run: it says so, and --catch-up converts it.
  assert_equal "$code" 1
  grep -q "1 rows are in the old form: run with --catch-up" "$out" || fail "not said: $(cat "$out")"
}

# A run is held in its first batch (the test's session locks row 5), then in
# its second (another session, row 25).
@test "GET_LOCK: one run decides at a time per database, until its first commit" {
  fresh getlock
  local first=$my_database migration code=0 out=$BATS_TEST_TMPDIR/held.out
  session_open 7
  session_sql 7 "BEGIN; SELECT id FROM t WHERE id = 5 FOR UPDATE"
  session_open 8
  session_sql 8 "BEGIN; SELECT id FROM t WHERE id = 25 FOR UPDATE"
  "$qx" migrate --db "$url" --table t --column pw "${to_cbc[@]}" --batch 20 --lock-timeout 600 \
    >"$out" 2>&1 3>&- 7>&- 8>&- &
  migration=$!
  wait_until "the run waits in its first batch" "$lock_wait"
  assert_equal "$(db_sql "SELECT IS_USED_LOCK($records_lock) IS NOT NULL")" 1
  run -1 --separate-stderr "$qx" migrate --db "$url" --table t --column pw "${to_cbc[@]}" --lock-timeout 1
  assert_stderr --partial "another run is starting a migration in this database"
  # Another database's runs have a lock of their own.
  fresh getlock_other
  run -0 --separate-stderr "$qx" migrate --db "$url" --table t --column pw "${to_cbc[@]}" --lock-timeout 1
  run -0 "${fixture[@]}" check "$url" t "$rows" pw:want.cbc:text
  db_use getlock
  assert_equal "$my_database" "$first"
  session_close 7
  wait_until "the run waits in its second batch" \
    "db_sql \"SELECT (SELECT max(rows_done) FROM qxencode_migrations) = 20\" | grep -qx 1 && $lock_wait"
  assert_equal "$(db_sql "SELECT IS_FREE_LOCK($records_lock)")" 1
  session_close 8
  wait "$migration" || code=$?
  assert_equal "$code" 0
  run -0 "${fixture[@]}" check "$url" t "$rows" pw:want.cbc:text pw2@pw:aes.hex:hex
}

@test "the capacity of the written column, before any work (with --dry-run or not)" {
  db_new short
  local dry
  db_sql "CREATE TABLE s (id INTEGER PRIMARY KEY, pw VARCHAR(80))" \
    "INSERT INTO s (id, pw) VALUES (1, '$(sed -n 1p aes.hex)'), (2, '$(sed -n 2p aes.hex)')"
  for dry in --dry-run ""; do
    echo "run: ${dry:-without --dry-run}"
    # shellcheck disable=SC2086
    run -1 --separate-stderr "$qx" migrate --db "$url" --table s --column pw --from aes --key-env K_AES \
      --to argon2id $dry
    assert_stderr --partial "too short for the longest new value"
    # Before any work: no batch reported, no state table made for it.
    assert_output ""
  done
  assert_equal "$(db_sql "SELECT count(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'qxencode_migrations'")" 0
  assert_equal "$(db_sql "SELECT pw FROM s ORDER BY id")" "$(head -n 2 aes.hex)"
}

@test "tables without transactions, and keys that are not found again exactly, refused" {
  db_new engines
  db_sql "CREATE TABLE m (id INTEGER PRIMARY KEY, pw TEXT) ENGINE = MyISAM" \
    "INSERT INTO m VALUES (1, '$(sed -n 1p aes.hex)')" \
    "CREATE TABLE d (k DECIMAL(10, 2) PRIMARY KEY, pw TEXT)"
  run -1 --separate-stderr "$qx" migrate --db "$url" --table m --column pw "${to_cbc[@]}"
  assert_stderr --partial "which has no transactions"
  run -1 --separate-stderr "$qx" migrate --db "$url" --table d --column pw "${to_cbc[@]}"
  assert_stderr --partial "name an integer, text or binary column"
}

# b differs only by a trailing blank, a backslash or a quote: distinct in a
# NO PAD collation, and each row gets its own value; l's latin1 keys are
# bound as utf8mb4 and found again. Names and keys are written as they stand.
# shellcheck disable=SC2016,SC1003
@test "keys: composite, text in other collations, unsigned, backticks in names; DATABASE.TABLE" {
  db_new keys
  local i v t other
  db_sql "CREATE TABLE c (a INTEGER, b VARCHAR(20) COLLATE utf8mb4_nopad_bin, pw TEXT, PRIMARY KEY (a, b))" \
    "CREATE TABLE l (k VARCHAR(20) CHARACTER SET latin1 PRIMARY KEY, pw TEXT)" \
    "CREATE TABLE u (k BIGINT UNSIGNED PRIMARY KEY, pw TEXT)" \
    'CREATE TABLE "we`ird; DROP TABLE c; --" ("k`" INTEGER PRIMARY KEY, "x`y" TEXT)'
  local bs=('x' 'x ' 'x\' "x''" 'é' 'ü ')
  local ls=('x' 'y\' "z''" 'é' 'ü' 'ÿ ')
  for i in 0 1 2 3 4 5; do
    v=$(sed -n "$((i + 1))p" aes.hex)
    db_sql "INSERT INTO c VALUES ($((i % 2)), '${bs[$i]}', '$v')" "INSERT INTO l VALUES ('${ls[$i]}', '$v')" \
      "INSERT INTO u VALUES (18446744073709551610 + $i, '$v')" \
      "INSERT INTO \"we\`ird; DROP TABLE c; --\" VALUES ($i, '$v')"
  done
  run -0 --separate-stderr "$qx" migrate --db "$url" --table c --column pw "${to_cbc[@]}" --batch 2
  assert_equal "$(db_sql "SELECT pw FROM c" | sort)" "$(head -n 6 want.cbc | sort)"
  for t in l u; do
    echo "table: $t"
    run -0 --separate-stderr "$qx" migrate --db "$url" --table "$t" --column pw "${to_cbc[@]}" --batch 4
    assert_equal "$(db_sql "SELECT pw FROM $t" | sort)" "$(head -n 6 want.cbc | sort)"
  done
  run -0 --separate-stderr "$qx" migrate --db "$url" --table 'we`ird; DROP TABLE c; --' --column 'x`y' \
    "${to_cbc[@]}"
  assert_equal "$(db_sql 'SELECT "x`y" FROM "we`ird; DROP TABLE c; --" ORDER BY "k`"')" \
    "$(head -n 6 want.cbc)"
  # DATABASE.TABLE: a table of another database, its record kept there.
  other=$my_database
  db_new other
  run -0 --separate-stderr "$qx" migrate --db "$url" --table "$other.c" --column pw --from cbc \
    --key-env K_CBC2 --to aes --to-key-env K_AES --no-progress
  assert_equal "$(db_sql "SELECT pw FROM \"$other\".c" | sort)" "$(head -n 6 aes.hex | sort)"
  run -0 --separate-stderr "$qx" migrate --db "$url" --status
  assert_output --partial "no migrations recorded"
}

@test "a password never in the URL, and never shown" {
  db_new passwords
  local u
  for u in "mysql://qx:Pw1nUrl@$tcp/$my_database" "mariadb://qx@$tcp/$my_database?password=Pw1nUrl"; do
    echo "url: $u"
    run -64 --separate-stderr "$qx" migrate --db "$u" --status
    assert_stderr --partial "holds a password"
    refute_stderr --partial Pw1nUrl
  done
  MYSQL_PWD=Wr0ngPassw0rd run -1 --separate-stderr "$qx" migrate \
    --db "mysql://qx@$tcp/$my_database?ssl-ca=$MARIADB_PRIVATE_CA" --status
  assert_stderr --partial "Access denied"
  refute_stderr --partial Wr0ngPassw0rd
}

@test "the password from MYSQL_PWD or an option file; a missing option file said" {
  db_new options
  local verified="mysql://qx@$tcp/$my_database?ssl-ca=$MARIADB_PRIVATE_CA" home=$BATS_TEST_TMPDIR/home
  printf '[client]\npassword = %s\n' "$MYSQL_PWD" >"$BATS_TEST_TMPDIR/my.cnf"
  mkdir -p "$home"
  cp "$BATS_TEST_TMPDIR/my.cnf" "$home/.my.cnf"
  run -0 --separate-stderr env -u MYSQL_PWD "$qx" migrate \
    --db "$verified&option-file=$BATS_TEST_TMPDIR/my.cnf" --status
  run -0 --separate-stderr env -u MYSQL_PWD HOME="$home" "$qx" migrate --db "$verified" --status
  run -1 --separate-stderr env -u MYSQL_PWD "$qx" migrate \
    --db "$verified&read_default_file=$BATS_TEST_TMPDIR/nosuch.cnf" --status
  assert_stderr --partial "cannot read the option file"
}

# Seen while it waits for its lock, which the test's session holds.
@test "MYSQL_PWD gone from the environment of the connected tool" {
  fresh environ
  local migration code=0
  session_open 7
  session_sql 7 "SELECT GET_LOCK($records_lock, 0)"
  "$qx" migrate --db "$url" --table t --column pw "${to_cbc[@]}" --lock-timeout 600 >/dev/null 2>&1 \
    3>&- 7>&- &
  migration=$!
  wait_until "the tool waits for its lock" "db_sql \"SELECT count(*) > 0 FROM information_schema.PROCESSLIST
    WHERE DB = DATABASE() AND STATE = 'User lock'\""
  if tr '\0' '\n' <"/proc/$migration/environ" | grep -q -F "$MYSQL_PWD"; then
    fail "MYSQL_PWD is still in the environment of the connected tool"
  fi
  session_close 7
  wait "$migration" || code=$?
  assert_equal "$code" 0
}

@test "TLS over TCP: verified by default, a socket exempt, cleartext said once" {
  db_new tls
  local c code parameters said host
  # STATUS|URL-PARAMETERS|EXPECTED-IN-STDERR (none: nothing said)|HOST
  local cases=(
    "1||give the server's CA certificate with ssl-ca=PATH|$tcp"
    "1||or choose another ssl-mode|$tcp"
    "0|?ssl-ca=$MARIADB_PRIVATE_CA||$tcp"
    "1|?ssl-mode=VERIFY_CA&ssl-ca=$MARIADB_PRIVATE_OTHER_CA|ssl-ca=PATH|$tcp"
    # 127.0.0.2 is not the certificate's name: its CA is right.
    "1|?ssl-ca=$MARIADB_PRIVATE_CA|ssl-mode|127.0.0.2:$MARIADB_PRIVATE_PORT"
    "0|?ssl-mode=VERIFY_CA&ssl-ca=$MARIADB_PRIVATE_CA||127.0.0.2:$MARIADB_PRIVATE_PORT"
    "0|?ssl-mode=REQUIRED||$tcp"
    "0|?ssl-mode=PREFERRED||$tcp"
    "0|?ssl-mode=DISABLED|the connection is not encrypted|$tcp"
  )
  for c in "${cases[@]}"; do
    echo "row: $c"
    IFS='|' read -r code parameters said host <<<"$c"
    run "-$code" --separate-stderr "$qx" migrate --db "mysql://qx@$host/$my_database$parameters" --status
    if [[ -z $said ]]; then
      # shellcheck disable=SC2154 # $stderr: set by run --separate-stderr
      assert_equal "$stderr" ""
    else
      assert_stderr --partial "$said"
    fi
  done
  # The last row's: one warning.
  assert_equal "$(grep -c "not encrypted" <<<"$stderr")" 1
  run -0 --separate-stderr "$qx" migrate --db "$url" --status
  assert_equal "$stderr" ""
  run -0 --separate-stderr "$qx" migrate --db "mysql://qx@localhost/$my_database?socket=$MARIADB_PRIVATE_SOCKET" \
    --status
  assert_equal "$stderr" ""
}
