#!/usr/bin/env bash
# MariaDB's own: the traps of its server, each with the case it would fail,
# and its URL, passwords and TLS. The private server of
# tests/ci/35-databases.sh runs with a non-strict sql_mode that also turns
# ANSI quotes on and backslash escapes off, MyISAM as the default engine and
# REPEATABLE READ: the tool's session sets its own.
source "$(dirname "${BASH_SOURCE[0]}")/db_lib.sh"
[[ $backend == mariadb ]] || { fail "test_server.sh is MariaDB's"; finish; }
rows=300
"${fixture[@]}" make "$work" "$rows" || { fail "fixture"; finish; }
encode 3 K_AES <text.txt >aes.hex
encode 6 K_CBC2 <text.txt >want.cbc
to_cbc=(--from aes --key-env K_AES --to cbc --to-key-env K_CBC2 --no-progress)
fresh() {
  db_new "$1"
  "${fixture[@]}" load "$url" t "$rows" pw:text:aes.hex:hex pw2@pw:text:aes.hex:hex ||
    { fail "load"; finish; }
}
tcp="127.0.0.1:$MARIADB_PRIVATE_PORT"

# Every case below waits for a state it can see on the server (a session
# waiting for a lock, a lock's owner, a record), never for a time: on a
# loaded machine a run takes as long as it takes.

# The tool's session on $my_database waits for a row lock.
lock_wait="db_sql \"SELECT count(*) > 0 FROM information_schema.INNODB_TRX x JOIN
  information_schema.PROCESSLIST p ON p.ID = x.trx_mysql_thread_id
  WHERE p.DB = DATABASE() AND x.trx_state = 'LOCK WAIT'\""
# The GET_LOCK of this database's records.
records_lock="CONCAT('qxencode_migrations:', DATABASE())"

# --- the session's settings, whatever the server's ------------------------
# The trigger of --online keeps the sql_mode of the session that made it.
fresh online
run 0 "$qx" migrate --db "$url" --table t --column pw --into pw2 --online "${to_cbc[@]}"
mode=$(db_sql "SELECT SQL_MODE FROM information_schema.TRIGGERS WHERE TRIGGER_NAME = 'qxencode_t_pw'")
expect_contains "session: strict" "$mode" "STRICT_ALL_TABLES"
[[ $mode != *NO_BACKSLASH_ESCAPES* && $mode != *ANSI_QUOTES* ]] && ok ||
  fail "session: the server's sql_mode was kept: $mode"
expect_eq "session: the state table is InnoDB" InnoDB \
  "$(db_sql "SELECT ENGINE FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'qxencode_migrations'")"
run 0 "${fixture[@]}" check "$url" t "$rows" pw:aes.hex:hex pw2@pw:want.cbc:text
# The application changes a password and adds a user: the trigger clears
# the new column, and the next run converts those rows again.
db_sql "UPDATE t SET pw = '$(sed -n 9p aes.hex)' WHERE id = 8" \
  "INSERT INTO t (id, pw) VALUES ($((rows + 1)), '$(sed -n 9p aes.hex)')" \
  "UPDATE t SET note = 'unchanged password' WHERE id = 10"
expect_eq "online: cleared where the password changed" "NULL NULL" \
  "$(db_sql "SELECT coalesce(pw2, 'NULL') FROM t WHERE id IN (8, $((rows + 1))) ORDER BY id" | paste -sd ' ')"
expect_eq "online: kept where it did not" "$(sed -n 10p want.cbc)" "$(db_sql "SELECT pw2 FROM t WHERE id = 10")"
run 1 "$qx" migrate --db "$url" --table t --column pw --into pw2 --verify "${to_cbc[@]}"
expect_contains "online: verify counts them" "$out" "2 old"
run 0 "$qx" migrate --db "$url" --table t --column pw --into pw2 --catch-up "${to_cbc[@]}"
expect_eq "online: caught up" "$(sed -n 9p want.cbc) $(sed -n 9p want.cbc)" \
  "$(db_sql "SELECT pw2 FROM t WHERE id IN (8, $((rows + 1))) ORDER BY id" | paste -sd ' ')"
run 0 "$qx" migrate --db "$url" --table t --column pw --into pw2 --finish "${to_cbc[@]}"
expect_contains "online: finished" "$out" "was dropped"
expect_eq "online: no trigger left" 0 "$(db_sql "SELECT count(*) FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = DATABASE()")"

# --- READ COMMITTED: a batch's FOR UPDATE holds back no insert ---------------
# Under REPEATABLE READ its gap locks held the application's INSERT of a key
# between two of the batch's rows until the batch committed. The batch is
# held inside its read: the test's session locks its last row.
db_new gaps
inserts=()
for i in $(seq 1 12); do inserts+=("INSERT INTO g VALUES ($((i * 10)), '$(sed -n "${i}p" aes.hex)')"); done
db_sql "CREATE TABLE g (id INTEGER PRIMARY KEY, pw VARCHAR(200))" "${inserts[@]}"
session_open 7
session_sql 7 "BEGIN; SELECT id FROM g WHERE id = 120 FOR UPDATE"
"$qx" migrate --db "$url" --table g --column pw "${to_cbc[@]}" --batch 12 --lock-timeout 600 \
  >gaps.out 2>&1 7>&- &
migration=$!
wait_until "gaps: the batch waits at its last row" "$lock_wait"
if "${my_client[@]}" -D "$my_database" -e "SET SESSION innodb_lock_wait_timeout = 1;
     INSERT INTO g VALUES (15, '$(sed -n 20p aes.hex)')" 2>gaps.err; then
  ok
else
  fail "an insert between the batch's rows waited: $(cat gaps.err)"
fi
session_close 7
wait "$migration"
# The row came in behind the run: it says so, and --catch-up converts it.
expect_eq "gaps: the run ends with the row left" 1 $?
expect_contains "gaps: said" "$(cat gaps.out)" "1 rows are in the old form: run with --catch-up"

# --- GET_LOCK: one run decides at a time per database, until its first commit
# A run is held in its first batch (the test's session locks row 5), then in
# its second (another session, row 25).
fresh getlock
first=$my_database
session_open 7
session_sql 7 "BEGIN; SELECT id FROM t WHERE id = 5 FOR UPDATE"
session_open 8
session_sql 8 "BEGIN; SELECT id FROM t WHERE id = 25 FOR UPDATE"
"$qx" migrate --db "$url" --table t --column pw "${to_cbc[@]}" --batch 20 --lock-timeout 600 \
  >held.out 2>&1 7>&- 8>&- &
migration=$!
wait_until "GET_LOCK: the run waits in its first batch" "$lock_wait"
expect_eq "GET_LOCK: held by the run" 1 "$(db_sql "SELECT IS_USED_LOCK($records_lock) IS NOT NULL")"
run 1 "$qx" migrate --db "$url" --table t --column pw "${to_cbc[@]}" --lock-timeout 1
expect_contains "GET_LOCK held: a second run waits, then stops" "$err" \
  "another run is starting a migration in this database"
# Another database's runs have a lock of their own.
fresh getlock_other
run 0 "$qx" migrate --db "$url" --table t --column pw "${to_cbc[@]}" --lock-timeout 1
run 0 "${fixture[@]}" check "$url" t "$rows" pw:want.cbc:text
my_database=$first
url="mysql://qx@/$first?socket=$MARIADB_PRIVATE_SOCKET"
session_close 7
wait_until "GET_LOCK: the run waits in its second batch" \
  "db_sql \"SELECT (SELECT max(rows_done) FROM qxencode_migrations) = 20\" | grep -qx 1 && $lock_wait"
expect_eq "GET_LOCK released after the first commit" 1 \
  "$(db_sql "SELECT IS_FREE_LOCK($records_lock)")"
session_close 8
wait "$migration"
expect_eq "the held run finished" 0 $?
run 0 "${fixture[@]}" check "$url" t "$rows" pw:want.cbc:text pw2@pw:aes.hex:hex

# --- the capacity of the written column, before any work --------------------
db_new short
db_sql "CREATE TABLE s (id INTEGER PRIMARY KEY, pw VARCHAR(80))" \
  "INSERT INTO s (id, pw) VALUES (1, '$(sed -n 1p aes.hex)'), (2, '$(sed -n 2p aes.hex)')"
for dry in --dry-run ""; do
  # shellcheck disable=SC2086
  run 1 "$qx" migrate --db "$url" --table s --column pw --from aes --key-env K_AES --to argon2id $dry
  expect_contains "varchar(80) refused ($dry)" "$err" "too short for the longest new value"
  # Before any work: no batch reported, no state table made for it.
  expect_eq "the short column found before the work ($dry)" "" "$out"
done
expect_eq "short column: no record" 0 \
  "$(db_sql "SELECT count(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'qxencode_migrations'")"
expect_eq "short column: unchanged" "$(head -n 2 aes.hex)" "$(db_sql "SELECT pw FROM s ORDER BY id")"

# --- tables without transactions, keys that are not found again exactly ---
db_new engines
db_sql "CREATE TABLE m (id INTEGER PRIMARY KEY, pw TEXT) ENGINE = MyISAM" \
  "INSERT INTO m VALUES (1, '$(sed -n 1p aes.hex)')" \
  "CREATE TABLE d (k DECIMAL(10, 2) PRIMARY KEY, pw TEXT)"
run 1 "$qx" migrate --db "$url" --table m --column pw "${to_cbc[@]}"
expect_contains "MyISAM refused" "$err" "which has no transactions"
run 1 "$qx" migrate --db "$url" --table d --column pw "${to_cbc[@]}"
expect_contains "a DECIMAL key refused" "$err" "name an integer, text or binary column"

# --- keys: composite, text in other collations, unsigned, backticks in names
db_new keys
db_sql "CREATE TABLE c (a INTEGER, b VARCHAR(20) COLLATE utf8mb4_nopad_bin, pw TEXT, PRIMARY KEY (a, b))" \
  "CREATE TABLE l (k VARCHAR(20) CHARACTER SET latin1 PRIMARY KEY, pw TEXT)" \
  "CREATE TABLE u (k BIGINT UNSIGNED PRIMARY KEY, pw TEXT)" \
  'CREATE TABLE "we`ird; DROP TABLE c; --" ("k`" INTEGER PRIMARY KEY, "x`y" TEXT)'
# b differs only by a trailing blank, a backslash or a quote: distinct in a
# NO PAD collation, and each row gets its own value; l's latin1 keys are
# bound as utf8mb4 and found again.
bs=('x' 'x ' 'x\' "x''" 'é' 'ü ')
ls=('x' 'y\' "z''" 'é' 'ü' 'ÿ ')
for i in 0 1 2 3 4 5; do
  v=$(sed -n "$((i + 1))p" aes.hex)
  db_sql "INSERT INTO c VALUES ($((i % 2)), '${bs[$i]}', '$v')" "INSERT INTO l VALUES ('${ls[$i]}', '$v')" \
    "INSERT INTO u VALUES (18446744073709551610 + $i, '$v')" \
    "INSERT INTO \"we\`ird; DROP TABLE c; --\" VALUES ($i, '$v')"
done
run 0 "$qx" migrate --db "$url" --table c --column pw "${to_cbc[@]}" --batch 2
expect_eq "composite key: each row its own value" "$(head -n 6 want.cbc | sort)" \
  "$(db_sql "SELECT pw FROM c" | sort)"
for t in l u; do
  run 0 "$qx" migrate --db "$url" --table "$t" --column pw "${to_cbc[@]}" --batch 4
  expect_eq "key of table $t: each row its own value" "$(head -n 6 want.cbc | sort)" \
    "$(db_sql "SELECT pw FROM $t" | sort)"
done
run 0 "$qx" migrate --db "$url" --table 'we`ird; DROP TABLE c; --' --column 'x`y' "${to_cbc[@]}"
expect_eq "backticks in names" "$(head -n 6 want.cbc)" \
  "$(db_sql 'SELECT "x`y" FROM "we`ird; DROP TABLE c; --" ORDER BY "k`"')"
# DATABASE.TABLE: a table of another database, its record kept there.
other=$my_database
db_new other
run 0 "$qx" migrate --db "$url" --table "$other.c" --column pw --from cbc --key-env K_CBC2 \
  --to aes --to-key-env K_AES --no-progress
expect_eq "another database's table" "$(head -n 6 aes.hex | sort)" \
  "$(db_sql "SELECT pw FROM \"$other\".c" | sort)"
run 0 "$qx" migrate --db "$url" --status
expect_contains "its record is in that database" "$out" "no migrations recorded"

# --- passwords: never in the URL, from MYSQL_PWD or an option file --------
for u in "mysql://qx:Pw1nUrl@$tcp/$my_database" "mariadb://qx@$tcp/$my_database?password=Pw1nUrl"; do
  run 64 "$qx" migrate --db "$u" --status
  expect_contains "password in the URL refused" "$err" "holds a password"
  [[ $err != *Pw1nUrl* ]] && ok || fail "the URL's password was shown"
done
verified="mysql://qx@$tcp/$my_database?ssl-ca=$MARIADB_PRIVATE_CA"
MYSQL_PWD=Wr0ngPassw0rd run 1 "$qx" migrate --db "$verified" --status
expect_contains "wrong password: the server's message" "$err" "Access denied"
[[ $err != *Wr0ngPassw0rd* ]] && ok || fail "the password was shown"
password=$MYSQL_PWD
printf '[client]\npassword = %s\n' "$password" >my.cnf
mkdir -p home
cp my.cnf home/.my.cnf
run 0 env -u MYSQL_PWD "$qx" migrate --db "$verified&option-file=$work/my.cnf" --status
run 0 env -u MYSQL_PWD HOME="$work/home" "$qx" migrate --db "$verified" --status
run 1 env -u MYSQL_PWD "$qx" migrate --db "$verified&read_default_file=$work/nosuch.cnf" --status
expect_contains "a missing option file" "$err" "cannot read the option file"
# MYSQL_PWD gone from the running tool's environment, seen while it waits
# for its lock, which the test's session holds.
fresh environ
session_open 7
session_sql 7 "SELECT GET_LOCK($records_lock, 0)"
"$qx" migrate --db "$url" --table t --column pw "${to_cbc[@]}" --lock-timeout 600 >/dev/null 2>&1 7>&- &
migration=$!
wait_until "the tool waits for its lock" "db_sql \"SELECT count(*) > 0 FROM information_schema.PROCESSLIST
  WHERE DB = DATABASE() AND STATE = 'User lock'\""
if tr '\0' '\n' <"/proc/$migration/environ" | grep -q -F "$password"; then
  fail "MYSQL_PWD is still in the environment of the connected tool"
else
  ok
fi
session_close 7
wait "$migration"
expect_eq "the run that waited for its lock" 0 $?

# --- TLS over TCP: verified by default, a socket exempt, cleartext said once
db_new tls
tls_case() {  # STATUS URL-PARAMETERS EXPECTED-IN-STDERR [HOST]
  local host=${4:-$tcp}
  run "$1" "$qx" migrate --db "mysql://qx@$host/$my_database$2" --status
  if [[ -z $3 ]]; then
    expect_eq "TLS ($2): nothing said" "" "$err"
  else
    expect_contains "TLS ($2)" "$err" "$3"
  fi
}
tls_case 1 "" "give the server's CA certificate with ssl-ca=PATH"
tls_case 1 "" "or choose another ssl-mode"
tls_case 0 "?ssl-ca=$MARIADB_PRIVATE_CA" ""
tls_case 1 "?ssl-mode=VERIFY_CA&ssl-ca=$MARIADB_PRIVATE_OTHER_CA" "ssl-ca=PATH"
# 127.0.0.2 is not the certificate's name: its CA is right.
tls_case 1 "?ssl-ca=$MARIADB_PRIVATE_CA" "ssl-mode" "127.0.0.2:$MARIADB_PRIVATE_PORT"
tls_case 0 "?ssl-mode=VERIFY_CA&ssl-ca=$MARIADB_PRIVATE_CA" "" "127.0.0.2:$MARIADB_PRIVATE_PORT"
tls_case 0 "?ssl-mode=REQUIRED" ""
tls_case 0 "?ssl-mode=PREFERRED" ""
tls_case 0 "?ssl-mode=DISABLED" "the connection is not encrypted"
expect_eq "cleartext: one warning" 1 "$(grep -c "not encrypted" <<<"$err")"
run 0 "$qx" migrate --db "$url" --status
expect_eq "a socket: nothing said" "" "$err"
run 0 "$qx" migrate --db "mysql://qx@localhost/$my_database?socket=$MARIADB_PRIVATE_SOCKET" --status
expect_eq "localhost is the socket" "" "$err"
finish
