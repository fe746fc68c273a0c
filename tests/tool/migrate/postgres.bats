#!/usr/bin/env bats
# PostgreSQL's names, session and connection: tables of the same name in
# several schemas, --table schema.table and the role's own search path; a
# state table planted by another role, or with a trigger or a policy, refused;
# rows hidden by row-level security an error; the session's settings whatever
# the role sets (seen from inside the run by a trigger); a deadlock with the
# application tried again; no DETAIL in a message; libpq's keyword form;
# PGPASSWORD gone from the environment.

load "${BATS_TEST_DIRNAME}/../../support/bats/common"
# shellcheck source=db_lib.sh
source "$BATS_TEST_DIRNAME/db_lib.sh"
rows=150
evil=$(db_name evil)
app=$(db_name app)

setup_file() {
  aes_to_cbc_fixture "$rows"
  psql -X -q -d postgres -c "CREATE ROLE $evil" -c "CREATE ROLE $app LOGIN" || fail "roles"
}
teardown_file() {
  db_drop_all
  psql -X -q -d postgres -c "DROP ROLE IF EXISTS $evil" -c "DROP ROLE IF EXISTS $app" >/dev/null 2>&1
}

# users_in SCHEMA: a table users of $rows rows there.
users_in() {
  local values
  values=$(head -n "$rows" aes.hex | paste -sd , | sed "s/\([^,]*\)/'\1'/g")
  db_sql "CREATE SCHEMA IF NOT EXISTS $1" \
    "CREATE TABLE $1.users (id bigint PRIMARY KEY, pw text)" \
    "INSERT INTO $1.users SELECT i, (ARRAY[$values])[i] FROM generate_series(1, $rows) i"
}
# converted TABLE: every row of TABLE holds the new form of its password.
converted() {
  assert_equal "$(db_sql "SELECT pw FROM $1 ORDER BY id")" "$(head -n "$rows" want.cbc)"
}
# the_run_waits: the tool's session waits for a lock.
the_run_waits="db_sql \"SELECT (count(*) > 0)::int FROM pg_stat_activity
  WHERE datname = current_database() AND application_name = 'qxencode' AND wait_event_type = 'Lock'\""

@test "one name in several schemas: the search path's, SCHEMA.TABLE, the role's search path" {
  db_new schemas
  local s
  for s in public tenant_a tenant_b; do users_in "$s"; done
  run -0 --separate-stderr "$qx" migrate --db "$url" --table users --column pw "${to_cbc[@]}"
  converted public.users
  run -0 --separate-stderr "$qx" migrate --db "$url" --table tenant_a.users --column pw "${to_cbc[@]}"
  converted tenant_a.users
  PGOPTIONS="-c search_path=tenant_b" run -0 --separate-stderr "$qx" migrate --db "$url" \
    --table users --column pw "${to_cbc[@]}"
  converted tenant_b.users
  run -0 --separate-stderr "$qx" migrate --db "$url" --status
  assert_output --partial "tenant_b.users.pw"
  for s in public tenant_a tenant_b; do
    echo "schema: $s"
    assert_equal "$(db_sql "SELECT count(*) FROM $s.qxencode_migrations")" 1
  done
  run -1 --separate-stderr "$qx" migrate --db "$url" --table 'a.b.c' --column pw "${to_cbc[@]}"
  assert_stderr --partial "--table takes TABLE or SCHEMA.TABLE"
}

@test "a state table that cannot be trusted (another role's, a trigger, a policy): refused" {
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
  local before
  before=$(db_hash)
  run -1 --separate-stderr "$qx" migrate --db "$url" --table users --column pw "${to_cbc[@]}"
  assert_stderr --partial \
    "the state table \"public\".\"qxencode_migrations\" is owned by \"$evil\", not by the current user"
  assert_equal "$(db_hash)" "$before"
  db_sql "ALTER TABLE public.qxencode_migrations OWNER TO CURRENT_USER"
  run -1 --separate-stderr "$qx" migrate --db "$url" --table users --column pw "${to_cbc[@]}"
  assert_stderr --partial "\"qxencode_migrations\" has triggers"
  db_sql "DROP TRIGGER steal ON public.qxencode_migrations" \
    "ALTER TABLE public.qxencode_migrations ENABLE ROW LEVEL SECURITY"
  run -1 --separate-stderr "$qx" migrate --db "$url" --table users --column pw "${to_cbc[@]}"
  assert_stderr --partial "has row-level security"
  db_sql "CREATE SCHEMA private"
  run -0 --separate-stderr "$qx" migrate --db "$url" --table users --column pw "${to_cbc[@]}" \
    --state-schema private
  converted public.users
  assert_equal "$(db_sql "SELECT count(*) FROM loot")" 0
}

@test "rows hidden by row-level security are an error; nothing written" {
  db_new rls
  users_in public
  db_sql "ALTER TABLE users OWNER TO $app" "ALTER TABLE users ENABLE ROW LEVEL SECURITY" \
    "ALTER TABLE users FORCE ROW LEVEL SECURITY" \
    "CREATE POLICY half ON users USING (id % 2 = 0)" "GRANT CREATE ON SCHEMA public TO $app"
  local before
  before=$(db_hash)
  run -1 --separate-stderr "$qx" migrate --db "postgresql://$app@/${url##*/}" --table users --column pw \
    "${to_cbc[@]}"
  assert_stderr --partial "row-level security"
  assert_equal "$(db_hash)" "$before"
}

# Argon2id batches (of a second each), idle for the server while they hash:
# the role's idle timeout of three seconds once ended the run.
@test "the session's settings are the run's own, whatever the role sets" {
  db_new session
  users_in public
  local db=${url##*/}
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
  psql -X -q -d "$db" -c "ALTER ROLE $app IN DATABASE $db SET default_transaction_isolation = 'repeatable read'" \
    -c "ALTER ROLE $app IN DATABASE $db SET idle_in_transaction_session_timeout = '3s'" \
    -c "ALTER ROLE $app IN DATABASE $db SET search_path = evil, public" \
    -c "ALTER ROLE $app IN DATABASE $db SET row_security = on" >/dev/null || fail "role settings"
  run -0 --separate-stderr "$qx" migrate --db "postgresql://$app@/$db" --table users --column pw \
    --from aes --key-env K_AES --to argon2id --jobs 1 --no-progress
  assert_equal "$(db_sql "SELECT DISTINCT setting || '=' || value FROM seen ORDER BY 1")" \
    "application_name=qxencode
idle_in_transaction_session_timeout=0
lock_timeout=5s
row_security=off
search_path=pg_catalog, pg_temp
transaction_isolation=read committed"
}

# The application (a session of the test's own) holds row 100; the run's
# batch locks row 1 and waits for row 100, as pg_stat_activity shows; then
# the application asks for row 1. The run's deadlock check comes first (the
# application's waits a minute), so the run is chosen to yield.
@test "a deadlock with the application: the batch is tried again" {
  db_new deadlock
  users_in public
  local out=$BATS_TEST_TMPDIR/deadlock.out err=$BATS_TEST_TMPDIR/deadlock.err migration code=0
  session_open 7
  session_sql 7 "SET deadlock_timeout = '60s'; BEGIN; UPDATE users SET pw = pw WHERE id = 100"
  PGOPTIONS="-c deadlock_timeout=5s" "$qx" migrate --db "$url" --table users --column pw \
    "${to_cbc[@]}" --lock-timeout 600 >"$out" 2>"$err" 3>&- 7>&- &
  migration=$!
  wait_until "the batch waits for row 100" "$the_run_waits"
  session_sql 7 "UPDATE users SET pw = pw WHERE id = 1; COMMIT"
  session_close 7
  wait "$migration" || code=$?
  assert_equal "$code" 0
  grep -q "deadlock detected" "$err" || fail "not said: $(cat "$err")"
  grep -q "the batch is tried again" "$err" || fail "not tried again: $(cat "$err")"
  converted public.users
}

@test "the server's DETAIL, which quotes the row, never shown" {
  db_new detail
  users_in public
  db_sql "ALTER TABLE users ADD COLUMN secret text DEFAULT 'S3cretColumn'" \
    "ALTER TABLE users ADD CONSTRAINT short CHECK (pw ~ '^[0-9a-f]*\$' OR length(pw) < 30)"
  run -1 --separate-stderr "$qx" migrate --db "$url" --table users --column pw "${to_cbc[@]}"
  assert_stderr --partial "violates check constraint \"short\""
  refute_stderr --partial S3cretColumn
  refute_stderr --partial "Failing row"
  refute_stderr --partial "$(tail -n 1 want.cbc)"
}

@test "libpq's keyword form: a password in it refused; PGPASSWORD gone once connected" {
  db_new keywords
  users_in public
  local db=${url##*/} pid code=0 out=$BATS_TEST_TMPDIR/pw.out err=$BATS_TEST_TMPDIR/pw.err
  run -64 --separate-stderr "$qx" migrate --db "host=$PGHOST dbname=$db password=Pw1nUrl" --status
  assert_stderr --partial "holds a password"
  refute_stderr --partial Pw1nUrl
  # The run waits for a row the test's session holds, connected: its
  # environment is read then.
  session_open 7
  session_sql 7 "BEGIN; SELECT id FROM users WHERE id = 21 FOR UPDATE"
  PGPASSWORD=$PGPRIVATE_PASSWORD "$qx" migrate \
    --db "host=127.0.0.1 port=$PGPORT user=qx_pw dbname=$db sslmode=disable" --table users \
    --column pw "${to_cbc[@]}" --batch 20 --lock-timeout 600 >"$out" 2>"$err" 3>&- 7>&- &
  pid=$!
  wait_until "the run waits for row 21" "$the_run_waits"
  # The variable's bytes stay where they were, wiped.
  if tr '\0' '\n' <"/proc/$pid/environ" | grep -q '^PGPASSWORD=.'; then
    fail "PGPASSWORD is still in the environment of the run"
  fi
  session_close 7
  wait "$pid" || code=$?
  assert_equal "$code" 0
  converted public.users
  assert_equal "$(grep -c 'the connection is not encrypted' "$err")" 1
}
