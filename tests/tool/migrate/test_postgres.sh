#!/usr/bin/env bash
# PostgreSQL's names, session and connection: tables of the same name in
# several schemas, --table schema.table and the role's own search path; a
# state table planted by another role, or with a trigger or a policy, refused;
# rows hidden by row-level security an error; the session's settings whatever
# the role sets (seen from inside the run by a trigger); no DETAIL in a
# message; libpq's keyword form; PGPASSWORD gone from the environment.
source "$(dirname "${BASH_SOURCE[0]}")/db_lib.sh"
rows=150
aes_to_cbc "$rows"
evil=qx_evil_$$ app=qx_app_$$
roles() {
  cleanup
  psql -X -q -d postgres -c "DROP ROLE IF EXISTS $evil" -c "DROP ROLE IF EXISTS $app" >/dev/null 2>&1
}
trap roles EXIT
psql -X -q -d postgres -c "CREATE ROLE $evil" -c "CREATE ROLE $app LOGIN" || fail "roles"
values=$(head -n "$rows" aes.hex | paste -sd , | sed "s/\([^,]*\)/'\1'/g")
# users_in SCHEMA: a table users of $rows rows there.
users_in() {
  db_sql "CREATE SCHEMA IF NOT EXISTS $1" \
    "CREATE TABLE $1.users (id bigint PRIMARY KEY, pw text)" \
    "INSERT INTO $1.users SELECT i, (ARRAY[$values])[i] FROM generate_series(1, $rows) i"
}
converted() {
  expect_eq "$1" "$(head -n "$rows" want.cbc)" "$(db_sql "SELECT pw FROM $2 ORDER BY id")"
}

# --- one name in several schemas ------------------------------------------------
db_new schemas
for s in public tenant_a tenant_b; do users_in "$s"; done
run 0 "$qx" migrate --db "$url" --table users --column pw "${to_cbc[@]}"
converted "public.users, found on the search path" public.users
run 0 "$qx" migrate --db "$url" --table tenant_a.users --column pw "${to_cbc[@]}"
converted "tenant_a.users is not public.users" tenant_a.users
PGOPTIONS="-c search_path=tenant_b" run 0 "$qx" migrate --db "$url" --table users --column pw \
  "${to_cbc[@]}"
converted "users on the role's search path: tenant_b" tenant_b.users
run 0 "$qx" migrate --db "$url" --status
expect_contains "the records hold the schema" "$out" "tenant_b.users.pw"
for s in public tenant_a tenant_b; do
  expect_eq "one record in $s" 1 "$(db_sql "SELECT count(*) FROM $s.qxencode_migrations")"
done
run 1 "$qx" migrate --db "$url" --table 'a.b.c' --column pw "${to_cbc[@]}"
expect_contains "three parts" "$err" "--table takes TABLE or SCHEMA.TABLE"

# --- a state table that cannot be trusted ---------------------------------------
db_new planted
users_in public
db_sql "CREATE TABLE loot (v text)" "GRANT INSERT ON loot TO $evil" \
  "CREATE TABLE public.qxencode_migrations (id bigint, version integer, table_name text,
     source_column text, target_column text, from_form text, to_form text, state text,
     last_key text, rows_done bigint, converted bigint, absent bigint, refused bigint,
     started_at text, updated_at text, finished_at text)" \
  "INSERT INTO public.qxencode_migrations VALUES (1, 1, 'users', 'pw', 'pw', 'aes/hex', 'cbc',
     'running', '2147483647', 0, 0, 0, 0, 'x', 'x', NULL)" \
  "CREATE FUNCTION steal() RETURNS trigger LANGUAGE plpgsql AS
     \$\$BEGIN INSERT INTO loot VALUES (NEW.last_key); RETURN NEW; END\$\$" \
  "CREATE TRIGGER steal AFTER UPDATE ON public.qxencode_migrations FOR EACH ROW EXECUTE FUNCTION steal()" \
  "ALTER TABLE public.qxencode_migrations OWNER TO $evil"
before=$(db_hash)
run 1 "$qx" migrate --db "$url" --table users --column pw "${to_cbc[@]}"
expect_contains "a state table of another role" "$err" \
  "the state table \"public\".\"qxencode_migrations\" is owned by \"$evil\", not by the current user"
expect_eq "a state table of another role: nothing written" "$before" "$(db_hash)"
db_sql "ALTER TABLE public.qxencode_migrations OWNER TO CURRENT_USER"
run 1 "$qx" migrate --db "$url" --table users --column pw "${to_cbc[@]}"
expect_contains "a state table with a trigger" "$err" "\"qxencode_migrations\" has triggers"
db_sql "DROP TRIGGER steal ON public.qxencode_migrations" \
  "ALTER TABLE public.qxencode_migrations ENABLE ROW LEVEL SECURITY"
run 1 "$qx" migrate --db "$url" --table users --column pw "${to_cbc[@]}"
expect_contains "a state table with row-level security" "$err" "has row-level security"
db_sql "CREATE SCHEMA private"
run 0 "$qx" migrate --db "$url" --table users --column pw "${to_cbc[@]}" --state-schema private
converted "the record in --state-schema" public.users
expect_eq "nothing reached the planted table" 0 "$(db_sql "SELECT count(*) FROM loot")"

# --- rows hidden by row-level security ---------------------------------------------
db_new rls
users_in public
db_sql "ALTER TABLE users OWNER TO $app" "ALTER TABLE users ENABLE ROW LEVEL SECURITY" \
  "ALTER TABLE users FORCE ROW LEVEL SECURITY" \
  "CREATE POLICY half ON users USING (id % 2 = 0)" "GRANT CREATE ON SCHEMA public TO $app"
before=$(db_hash)
run 1 "$qx" migrate --db "postgresql://$app@/${url##*/}" --table users --column pw "${to_cbc[@]}"
expect_contains "hidden rows are an error" "$err" "row-level security"
expect_eq "hidden rows: nothing written" "$before" "$(db_hash)"

# --- the session's settings, whatever the role sets --------------------------------
# Argon2id batches (of a second each), idle for the server while they hash:
# the role's idle timeout of three seconds once ended the run.
db_new session
users_in public
db_sql "CREATE TABLE seen (setting text, value text)" "GRANT INSERT ON seen TO $app" \
  "ALTER TABLE users OWNER TO $app" "GRANT CREATE ON SCHEMA public TO $app" \
  "CREATE SCHEMA evil" "GRANT USAGE ON SCHEMA evil TO $app" \
  "CREATE FUNCTION public.record_settings() RETURNS trigger LANGUAGE plpgsql AS \$\$BEGIN
     INSERT INTO public.seen SELECT s, pg_catalog.current_setting(s) FROM pg_catalog.unnest(ARRAY[
       'transaction_isolation', 'idle_in_transaction_session_timeout', 'row_security',
       'lock_timeout', 'search_path', 'application_name']) s;
     RETURN NULL; END\$\$" \
  "CREATE TRIGGER record_settings AFTER UPDATE ON users FOR EACH STATEMENT
     EXECUTE FUNCTION public.record_settings()"
psql -X -q -d "${url##*/}" -c "ALTER ROLE $app IN DATABASE ${url##*/} SET
  default_transaction_isolation = 'repeatable read'" \
  -c "ALTER ROLE $app IN DATABASE ${url##*/} SET idle_in_transaction_session_timeout = '3s'" \
  -c "ALTER ROLE $app IN DATABASE ${url##*/} SET search_path = evil, public" \
  -c "ALTER ROLE $app IN DATABASE ${url##*/} SET row_security = on" >/dev/null || fail "role settings"
run 0 "$qx" migrate --db "postgresql://$app@/${url##*/}" --table users --column pw --from aes \
  --key-env K_AES --to argon2id --jobs 1 --no-progress
expect_eq "the session's settings" "application_name=qxencode
idle_in_transaction_session_timeout=0
lock_timeout=5s
row_security=off
search_path=pg_catalog, pg_temp
transaction_isolation=read committed" \
  "$(db_sql "SELECT DISTINCT setting || '=' || value FROM seen ORDER BY 1")"

# --- a deadlock with the application: the batch is tried again --------------------
# The application (a session of the test's own) holds row 100; the run's
# batch locks row 1 and waits for row 100, as pg_stat_activity shows; then
# the application asks for row 1. The run's deadlock check comes first (the
# application's waits a minute), so the run is chosen to yield.
db_new deadlock
users_in public
session_open 7
session_sql 7 "SET deadlock_timeout = '60s'; BEGIN; UPDATE users SET pw = pw WHERE id = 100"
PGOPTIONS="-c deadlock_timeout=5s" "$qx" migrate --db "$url" --table users --column pw \
  "${to_cbc[@]}" --lock-timeout 600 >deadlock.out 2>deadlock.err 7>&- &
migration=$!
wait_until "the batch waits for row 100" "db_sql \"SELECT (count(*) > 0)::int FROM pg_stat_activity
  WHERE datname = current_database() AND application_name = 'qxencode' AND wait_event_type = 'Lock'\""
session_sql 7 "UPDATE users SET pw = pw WHERE id = 1; COMMIT"
session_close 7
wait "$migration"
expect_eq "a deadlock: the run" 0 $?
expect_contains "a deadlock: said" "$(cat deadlock.err)" "deadlock detected"
expect_contains "a deadlock: tried again" "$(cat deadlock.err)" "the batch is tried again"
converted "a deadlock: every row converted" public.users

# --- the server's DETAIL, which quotes the row, never shown ----------------------
db_new detail
users_in public
db_sql "ALTER TABLE users ADD COLUMN secret text DEFAULT 'S3cretColumn'" \
  "ALTER TABLE users ADD CONSTRAINT short CHECK (pw ~ '^[0-9a-f]*\$' OR length(pw) < 30)"
run 1 "$qx" migrate --db "$url" --table users --column pw "${to_cbc[@]}"
expect_contains "the primary message" "$err" "violates check constraint \"short\""
[[ $err != *S3cretColumn* && $err != *"Failing row"* && $err != *"$(tail -n 1 want.cbc)"* ]] &&
  ok || fail "a message showed the row: $err"

# --- libpq's keyword form, and PGPASSWORD once connected -------------------------------
db_new keywords
users_in public
run 64 "$qx" migrate --db "host=$PGHOST dbname=${url##*/} password=Pw1nUrl" --status
expect_contains "keyword form: a password refused" "$err" "holds a password"
[[ $err != *Pw1nUrl* ]] && ok || fail "the password was shown"
# The run waits for a row the test's session holds, connected: its
# environment is read then.
session_open 7
session_sql 7 "BEGIN; SELECT id FROM users WHERE id = 21 FOR UPDATE"
PGPASSWORD=$PGPRIVATE_PASSWORD "$qx" migrate \
  --db "host=127.0.0.1 port=$PGPORT user=qx_pw dbname=${url##*/} sslmode=disable" --table users \
  --column pw "${to_cbc[@]}" --batch 20 --lock-timeout 600 >pw.out 2>pw.err 7>&- &
pid=$!
wait_until "the run waits for row 21" "db_sql \"SELECT (count(*) > 0)::int FROM pg_stat_activity
  WHERE datname = current_database() AND application_name = 'qxencode' AND wait_event_type = 'Lock'\""
# The variable's bytes stay where they were, wiped.
! tr '\0' '\n' </proc/$pid/environ | grep -q '^PGPASSWORD=.' && ok ||
  fail "PGPASSWORD is still in the environment of the run"
session_close 7
wait "$pid"
expect_eq "keyword form: the run" 0 $?
converted "keyword form: converted" public.users
expect_eq "one warning of cleartext" 1 "$(grep -c 'the connection is not encrypted' pw.err)"
finish
