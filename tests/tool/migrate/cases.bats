#!/usr/bin/env bats
# The migration's behaviours one by one, on a small table: --dry-run, a wrong
# source key, --into, the record's refusal of a wrong --from (also when the
# names are spelt in another case), --keep-going, hostile names, "$1" in a
# name, keys of text, (PostgreSQL) keys whose text form depends on the session
# and a row a write leaves unchanged, an unfinished run, the errors a database
# gives, and (PostgreSQL) passwords kept out of URLs and messages.

load "${BATS_TEST_DIRNAME}/../../support/bats/common"
# shellcheck source=db_lib.sh
source "$BATS_TEST_DIRNAME/db_lib.sh"
rows=300
blob=BLOB
[[ $backend == postgresql ]] && blob=bytea

setup_file() {
  aes_to_cbc_fixture "$rows"
}

# fresh NAME: a database with table t (pw and pw2 hold aes/hex), and a canary.
fresh() {
  db_fresh "$1" "$rows" pw:text:aes.hex:hex pw2@pw:text:aes.hex:hex
  db_sql "CREATE TABLE users (id INTEGER PRIMARY KEY, name TEXT)" "INSERT INTO users VALUES (1, 'x')"
}

@test "--dry-run writes nothing, and says what would change" {
  fresh dry
  local before
  before=$(db_hash)
  run -0 --separate-stderr "$qx" migrate --db "$url" --table t --column pw "${to_cbc[@]}" --dry-run
  assert_output --partial "would convert"
  assert_output --partial "nothing was written"
  assert_equal "$(db_hash)" "$before"
}

@test "a wrong source key stops before anything is written" {
  fresh wrongkey
  local before
  before=$(db_hash)
  run -1 --separate-stderr "$qx" migrate --db "$url" --table t --column pw --from aes --key-env K_DES \
    --to cbc --to-key-env K_CBC2
  assert_stderr --partial "the source key or method looks wrong:"
  assert_stderr --partial "values are not text"
  assert_equal "$(db_hash)" "$before"
  run -0 --separate-stderr "$qx" migrate --db "$url" --table t --column pw --from aes --key-env K_DES \
    --to aes --to-key-env K_AES2 --binary-plaintexts --dry-run
}

@test "--into leaves the source column as it was; then in place; the same command again is done" {
  fresh record
  run -0 --separate-stderr "$qx" migrate --db "$url" --table t --column pw --into pw2 "${to_cbc[@]}"
  run -0 "${fixture[@]}" check "$url" t "$rows" pw:aes.hex:hex pw2@pw:want.cbc:text
  run -0 --separate-stderr "$qx" migrate --db "$url" --table t --column pw "${to_cbc[@]}" --batch 7
  run -0 "${fixture[@]}" check "$url" t "$rows" pw:want.cbc:text
  run -0 --separate-stderr "$qx" migrate --db "$url" --table t --column pw "${to_cbc[@]}" --batch 7
  assert_output --partial "already migrated from aes (hex) to cbc on "
}

@test "after that migration: its names spelt in another case, as the database matches names" {
  db_use record
  local before spelling spellings=()
  before=$(db_hash)
  if [[ $backend == sqlite ]]; then
    # SQLite matches names in any case: these name the column just migrated.
    spellings=("--table t --column PW" "--table t --column pw --into PW" "--table T --column pw")
  elif [[ $backend == mariadb ]]; then
    # MariaDB matches column names in any case, table names as its server does
    # (exactly, on Linux).
    spellings=("--table t --column PW" "--table t --column pw --into PW")
  fi
  for spelling in "${spellings[@]}"; do
    echo "spelling: $spelling"
    # shellcheck disable=SC2086
    run -0 --separate-stderr "$qx" migrate --db "$url" $spelling "${to_cbc[@]}" --binary-plaintexts
    assert_output --partial "already migrated from aes (hex) to cbc on "
  done
  if [[ $backend == sqlite ]]; then
    run -1 --separate-stderr "$qx" migrate --db "$url" --table T --column PW --from des --key-env K_DES \
      --to aes --to-key-env K_AES
    assert_stderr --partial "t.pw holds cbc since its migration"
  elif [[ $backend == mariadb ]]; then
    run -1 --separate-stderr "$qx" migrate --db "$url" --table T --column pw "${to_cbc[@]}"
    assert_stderr --partial "no table"
  else
    run -1 --separate-stderr "$qx" migrate --db "$url" --table t --column PW "${to_cbc[@]}"
    assert_stderr --partial "has no column"
  fi
  assert_equal "$(db_hash)" "$before"
}

@test "after that migration: a wrong --from refused, naming the way; nothing changed" {
  db_use record
  local before wrong
  before=$(db_hash)
  for wrong in "--from des --key-env K_DES --to aes --to-key-env K_AES" \
               "--from aes --key-env K_AES --to des --to-key-env K_DES" \
               "--from aes --key-env K_AES --format base64 --to cbc --to-key-env K_CBC2"; do
    echo "options: $wrong"
    # shellcheck disable=SC2086
    run -1 --separate-stderr "$qx" migrate --db "$url" --table t --column pw $wrong
    assert_stderr --partial "holds cbc since its migration from aes (hex)"
    assert_stderr --partial "names --from cbc"
  done
  assert_equal "$(db_hash)" "$before"
}

@test "after that migration: --from cbc goes on, and --status shows the chain of three" {
  db_use record
  run -0 --separate-stderr "$qx" migrate --db "$url" --table t --column pw --from cbc --key-env K_CBC2 \
    --to aes --to-key-env K_AES2
  encode 3 K_AES2 <text.txt >"$BATS_TEST_TMPDIR/want.aes2"
  run -0 "${fixture[@]}" check "$url" t "$rows" "pw:$BATS_TEST_TMPDIR/want.aes2:hex"
  run -0 --separate-stderr "$qx" migrate --db "$url" --status
  assert_equal "$(grep -c ' done ' <<<"$output")" 3
  assert_output --partial "cbc -> aes (hex)"
}

@test "one binary password in a last batch of its own is no sign of a wrong key" {
  fresh tail
  local binary=$BATS_TEST_TMPDIR/binary
  printf '\x80\x01\xfe\n' >"$binary.txt"
  encode 3 K_AES <"$binary.txt" >"$binary.aes"
  encode 6 K_CBC2 <"$binary.txt" >"$binary.cbc"
  db_sql "INSERT INTO t (id, pw) VALUES ($((rows + 1)), '$(cat "$binary.aes")')"
  run -0 --separate-stderr "$qx" migrate --db "$url" --table t --column pw "${to_cbc[@]}" --batch 100
  assert_equal "$(db_sql "SELECT pw FROM t WHERE id = $((rows + 1))")" "$(cat "$binary.cbc")"
}

# MariaDB's CREATE TABLE of the state table would commit it.
@test "a refusal after rows were written rolls the whole first batch back, the record with it" {
  db_new late
  local late=$BATS_TEST_TMPDIR/late sum_before
  mkdir -p "$late"
  "${fixture[@]}" make "$late" 3000
  encode 3 K_AES <"$late/text.txt" >"$late/aes.hex"
  "${fixture[@]}" load "$url" t 3000 "pw:text:$late/aes.hex:hex" || fail "load"
  db_sql "UPDATE t SET pw = 'qqqqzzzz' WHERE id = 2500"
  sum_before=$(db_sql "SELECT pw FROM t ORDER BY id" | sha256sum)
  run -1 --separate-stderr "$qx" migrate --db "$url" --table t --column pw "${to_cbc[@]}" --batch 3000 \
    --jobs 2
  assert_stderr --partial "id 2500: not a hex value"
  assert_equal "$(db_sql "SELECT pw FROM t ORDER BY id" | sha256sum)" "$sum_before"
  assert_equal "$(db_sql "SELECT count(*) FROM qxencode_migrations" 2>/dev/null || echo 0)" 0
}

# (MariaDB counts changed rows unless told to count found ones.)
@test "a new value the written column holds already is a row found again" {
  fresh same
  local i
  for i in $(seq 1 40); do
    db_sql "UPDATE t SET pw2 = '$(line want.cbc "$i")' WHERE id = $i AND pw <> ''"
  done
  run -0 --separate-stderr "$qx" migrate --db "$url" --table t --column pw --into pw2 "${to_cbc[@]}"
  run -0 "${fixture[@]}" check "$url" t "$rows" pw:aes.hex:hex pw2@pw:want.cbc:text
}

@test "a refused value rolls its batch back; --keep-going leaves refused values intact, unshown" {
  fresh keep
  db_sql "UPDATE t SET pw = 'qqqqzzzz' WHERE id IN (5, 17, 250)"
  local before want=$BATS_TEST_TMPDIR/want.cbc
  before=$(db_hash)
  run -1 --separate-stderr "$qx" migrate --db "$url" --table t --column pw "${to_cbc[@]}" --batch 100
  assert_stderr --partial "id 5: not a hex value"
  assert_stderr --partial "rolled back"
  assert_equal "$(db_hash)" "$before"
  run -2 --separate-stderr "$qx" migrate --db "$url" --table t --column pw "${to_cbc[@]}" --batch 100 \
    --keep-going
  assert_output --partial "by id: 5, 17, 250"
  assert_output --partial "3 refused"
  refute_output --partial qqqq
  refute_stderr --partial qqqq
  assert_equal "$(db_sql "SELECT pw FROM t WHERE id IN (5, 17, 250) ORDER BY id" | paste -sd ' ')" \
    "qqqqzzzz qqqqzzzz qqqqzzzz"
  # Only so that the check below applies to them.
  db_sql "UPDATE t SET pw = NULL WHERE id IN (5, 17, 250)"
  sed '5s/.*/x/;17s/.*/x/;250s/.*/x/' want.cbc >"$want"
  run -1 "${fixture[@]}" check "$url" t "$rows" "pw:$want:text"
  assert_output --partial "3 wrong"
  run -0 --separate-stderr "$qx" migrate --db "$url" --status
  assert_output --partial "3 refused"
}

@test "an unfinished run: only the same migration may go on, resuming after its last commit" {
  fresh unfinished
  QXENCODE_TEST_KILL_AT_COMMIT=3 run -137 "$qx" migrate --db "$url" --table t --column pw \
    "${to_cbc[@]}" --batch 10
  run -1 --separate-stderr "$qx" migrate --db "$url" --table t --column pw --from aes --key-env K_AES \
    --to des --to-key-env K_DES
  assert_stderr --partial "must be finished first"
  run -0 --separate-stderr "$qx" migrate --db "$url" --table t --column pw "${to_cbc[@]}" --batch 10
  assert_output --partial "resuming after id "
  # SQLite dies before its third commit; PostgreSQL has been sent it.
  [[ $output == *"after id 20, 20 rows done"* ||
     ($backend == postgresql && $output == *"after id 30, 30 rows done"*) ]] ||
    fail "resumed at the wrong row: $output"
  run -0 "${fixture[@]}" check "$url" t "$rows" pw:want.cbc:text
}

@test "two runs at once: each batch converted by one of them only" {
  fresh twice
  local first second s1=0 s2=0 f
  "$qx" migrate --db "$url" --table t --column pw "${to_cbc[@]}" --batch 10 \
    >"$BATS_TEST_TMPDIR/run1.out" 2>&1 3>&- &
  first=$!
  "$qx" migrate --db "$url" --table t --column pw "${to_cbc[@]}" --batch 10 \
    >"$BATS_TEST_TMPDIR/run2.out" 2>&1 3>&- &
  second=$!
  wait "$first" || s1=$?
  wait "$second" || s2=$?
  ((s1 == 0 || s2 == 0)) ||
    fail "neither finished ($s1, $s2): $(cat "$BATS_TEST_TMPDIR"/run?.out)"
  for f in "$BATS_TEST_TMPDIR"/run1.out "$BATS_TEST_TMPDIR"/run2.out; do
    grep -q -e "converted" -e "already migrated" -e "at the same time" "$f" || fail "$(cat "$f")"
  done
  run -0 "${fixture[@]}" check "$url" t "$rows" pw:want.cbc:text
}

@test "hostile names are names" {
  db_new hostile
  local i
  db_sql "CREATE TABLE users (id INTEGER PRIMARY KEY, name TEXT)" \
    "CREATE TABLE \"we\"\"ird; DROP TABLE users; --\" (\"k\"\"; DROP TABLE users; --\" INTEGER PRIMARY KEY, \"x\"\"; DROP TABLE users; --\" TEXT)"
  for i in 1 2 3 4 5; do
    db_sql "INSERT INTO \"we\"\"ird; DROP TABLE users; --\" VALUES ($i, '$(line aes.hex "$i")')"
  done
  run -0 --separate-stderr "$qx" migrate --db "$url" --table 'we"ird; DROP TABLE users; --' \
    --column 'x"; DROP TABLE users; --' "${to_cbc[@]}"
  assert_equal "$(db_sql "SELECT count(*) FROM users" | tr -d ' ')" 0
  assert_equal "$(db_sql "SELECT \"x\"\"; DROP TABLE users; --\" FROM \"we\"\"ird; DROP TABLE users; --\" ORDER BY \"k\"\"; DROP TABLE users; --\"")" \
    "$(head -n 5 want.cbc)"
  run -0 --separate-stderr "$qx" migrate --db "$url" --status
  assert_output --partial 'we"ird; DROP TABLE users; --.x"; DROP TABLE users; --'
}

# A table named t$1: t?1 is what the name would become if read as a
# parameter; its NULL id would be refused. The names are written as they
# stand (and the case's name spells the marker, which bats would expand).
# shellcheck disable=SC2016
@test "a parameter marker (dollar, one) in a name is part of the name" {
  db_new dollar
  local i other
  db_sql 'CREATE TABLE "t$1" (id INTEGER PRIMARY KEY, pw TEXT)' 'CREATE TABLE "t?1" (id TEXT, pw TEXT)' \
    "INSERT INTO \"t?1\" VALUES (NULL, 'x'), ('b', 'y')"
  for i in 1 2 3 4 5; do
    db_sql "INSERT INTO \"t\$1\" VALUES ($i, '$(line aes.hex "$i")')"
  done
  other=$(db_sql 'SELECT id, pw FROM "t?1" ORDER BY pw')
  run -0 --separate-stderr "$qx" migrate --db "$url" --table 't$1' --column pw "${to_cbc[@]}"
  assert_output --partial "5 rows from aes (hex) to cbc: converted 5,"
  assert_equal "$(db_sql 'SELECT pw FROM "t$1" ORDER BY id')" "$(head -n 5 want.cbc)"
  assert_equal "$(db_sql 'SELECT id, pw FROM "t?1" ORDER BY pw')" "$other"
}

@test "keys of text, in the database's order; a --key-column unique and never written" {
  db_new textkeys
  local i
  db_sql "CREATE TABLE a (email TEXT NOT NULL, pw TEXT, n INTEGER)" \
    "CREATE UNIQUE INDEX a_email ON a (email)"
  for i in $(seq 1 40); do
    db_sql "INSERT INTO a VALUES ('user$i@example.org', '$(line aes.hex "$i")', $i)"
  done
  run -1 --separate-stderr "$qx" migrate --db "$url" --table a --column pw --key-column n "${to_cbc[@]}"
  assert_stderr --partial "--key-column"
  if [[ $backend == postgresql ]]; then
    run -1 --separate-stderr "$qx" migrate --db "$url" --table a --column pw "${to_cbc[@]}"
    assert_stderr --partial "has no primary key: name a unique, not-null column"
  fi
  run -1 --separate-stderr "$qx" migrate --db "$url" --table a --column pw --key-column email \
    --into email "${to_cbc[@]}"
  assert_stderr --partial "is the key the rows are found by"
  run -0 --separate-stderr "$qx" migrate --db "$url" --table a --column pw --key-column email \
    "${to_cbc[@]}" --batch 3
  assert_equal "$(db_sql "SELECT pw FROM a ORDER BY n")" "$(head -n 40 want.cbc)"
}

# A session's settings (PGOPTIONS here; a role or a database may carry them)
# must not make that text lossy, and a --key-column is unique under the
# equality the rows are found by.
@test "PostgreSQL: rows found again by the text of their key, whatever the session's settings" {
  only_on postgresql
  db_new keytext
  local seven c type key options
  seven="'{$(head -n 7 aes.hex | paste -sd ,)}'::text[]"
  local keys=(
    "float8|0.1::float8 * i|-c extra_float_digits=0"
    "timestamptz|'2026-01-01 00:00+00'::timestamptz + i * interval '1 hour'|-c DateStyle=Postgres -c TimeZone=Asia/Kolkata"
  )
  for c in "${keys[@]}"; do
    IFS='|' read -r type key options <<<"$c"
    echo "key: $c"
    db_sql "CREATE TABLE k_$type (k $type PRIMARY KEY, pw TEXT)" \
      "INSERT INTO k_$type SELECT $key, ($seven)[i] FROM generate_series(1, 7) i"
    PGOPTIONS=$options run -0 --separate-stderr "$qx" migrate --db "$url" --table "k_$type" --column pw \
      "${to_cbc[@]}" --batch 3
    assert_output --partial "converted 7,"
    assert_equal "$(db_sql "SELECT pw FROM k_$type ORDER BY k")" "$(head -n 7 want.cbc)"
  done
  # Unique in "C", but 'A' = 'a' for the column: each key would find two rows.
  db_sql "CREATE COLLATION ci (provider = icu, locale = 'und-u-ks-level2', deterministic = false)" \
    "CREATE TABLE ci (k TEXT COLLATE ci NOT NULL, pw TEXT)" \
    "CREATE UNIQUE INDEX ci_k ON ci (k COLLATE \"C\")" \
    "INSERT INTO ci SELECT chr(64 + i), ($seven)[i] FROM generate_series(1, 3) i" \
    "INSERT INTO ci SELECT chr(96 + i), ($seven)[i + 3] FROM generate_series(1, 3) i"
  run -1 --separate-stderr "$qx" migrate --db "$url" --table ci --column pw --key-column k "${to_cbc[@]}"
  assert_stderr --partial "in the columns' collations"
}

@test "a row the write leaves unchanged (a trigger skips it) fails its batch, not counted done" {
  db_new skip
  local i inserts=() said
  for i in 1 2 3 4 5 6 7; do inserts+=("INSERT INTO skip VALUES ($i, '$(line aes.hex "$i")')"); done
  db_sql "CREATE TABLE skip (id INTEGER PRIMARY KEY, pw TEXT)" "${inserts[@]}"
  # SQLite reads the range back and finds the old value; PostgreSQL's UPDATE ...
  # RETURNING does not return the row; MariaDB's trigger keeps the old value,
  # which its read-back finds.
  if [[ $backend == sqlite ]]; then
    db_sql "CREATE TRIGGER skip5 BEFORE UPDATE ON skip WHEN OLD.id = 5 BEGIN SELECT RAISE(IGNORE); END"
    said="SQLite: id 5: a trigger or rule changed the value written"
  elif [[ $backend == mariadb ]]; then
    db_sql "CREATE TRIGGER skip5 BEFORE UPDATE ON skip FOR EACH ROW IF OLD.id = 5 THEN SET NEW.pw = OLD.pw; END IF"
    said="MariaDB: id 5: a trigger or rule changed the value written"
  else
    db_sql "CREATE FUNCTION skip5() RETURNS trigger LANGUAGE plpgsql AS
              \$\$BEGIN IF OLD.id = 5 THEN RETURN NULL; END IF; RETURN NEW; END\$\$" \
      "CREATE TRIGGER skip5 BEFORE UPDATE ON skip FOR EACH ROW EXECUTE FUNCTION skip5()"
    said="PostgreSQL: 1 of the rows from id 4 were not found again while writing"
  fi
  run -1 --separate-stderr "$qx" migrate --db "$url" --table skip --column pw "${to_cbc[@]}" --batch 3
  assert_stderr --partial "$said"
  assert_equal "$(db_sql "SELECT pw FROM skip ORDER BY id")" "$(head -n 3 want.cbc; sed -n 4,7p aes.hex)"
}

# errors_db: a database with the tables the errors are made on.
errors_db() {
  db_new "$1"
  db_sql "CREATE TABLE t (id INTEGER PRIMARY KEY, pw TEXT, b $blob, n INTEGER)" \
    "CREATE TABLE w (a TEXT, pw TEXT)"
}

@test "clear errors: no such table or column, a column that cannot hold the form, no key" {
  errors_db errors
  local c
  local cases=(
    "--table nosuch --column pw|no table"
    "--table t --column nosuch|has no column"
    "--table t --column b|cannot hold a text form"
    "--table t --column pw --format raw|cannot hold raw bytes"
    "--table t --column n|cannot hold a text form"
    "--table w --column pw|--key-column"
    "--table t --column pw --into nosuch|has no column"
  )
  for c in "${cases[@]}"; do
    echo "row: $c"
    # shellcheck disable=SC2086
    run -1 --separate-stderr "$qx" migrate --db "$url" ${c%%|*} "${to_cbc[@]}"
    assert_stderr --partial "${c#*|}"
  done
}

@test "a state table of another version: refused, with the database's own reason" {
  errors_db state
  db_sql "CREATE TABLE qxencode_migrations (id INTEGER, what TEXT)"
  run -1 --separate-stderr "$qx" migrate --db "$url" --table t --column pw "${to_cbc[@]}"
  assert_stderr --partial "written by another version of qxencode"
  # The database's own reason stays in the message: both speak of the missing column.
  assert_stderr --partial "column"
}

@test "usage errors: no message shows an argument's value, which may be a key typed in the wrong place" {
  errors_db usage
  run -64 --separate-stderr "$qx" migrate --db "$url" --table t --column pw --from digest --to cbc \
    --to-key-env K_CBC2
  run -64 --separate-stderr "$qx" migrate --db "$url" --table t --column pw --from aes --key S3CRETKEY \
    --to cbc
  refute_stderr --partial S3CRETKEY
  run -64 --separate-stderr "$qx" migrate --db "oracle://x" --status
  local bad
  for bad in "--to-key S3CRETKEY" "--kye S3CRETKEY" "S3CRETKEY" "--batch S3CRETKEY" \
             "--format S3CRETKEY" "--key-env K_AES --key-file S3CRETKEY"; do
    echo "arguments: $bad"
    # shellcheck disable=SC2086
    run -64 --separate-stderr "$qx" migrate --db "$url" --table t --column pw --from aes --to cbc \
      --to-key-env K_CBC2 $bad
    assert_stderr --regexp '^qxencode: '
    refute_stderr --partial S3CRETKEY
  done
}

@test "an empty key refused" {
  errors_db empty
  export EMPTY_KEY=
  run -64 --separate-stderr "$qx" migrate --db "$url" --table t --column pw "${to_cbc[@]/K_AES/EMPTY_KEY}"
  assert_stderr --partial "empty"
}

@test "a database locked past the timeout: said so" {
  fresh locked
  hold_lock
  run -1 --separate-stderr "$qx" migrate --db "$url" --table t --column pw "${to_cbc[@]}"
  assert_stderr --partial "locked by another"
  release_lock
}

@test "PostgreSQL: no password in the URL, none in a message" {
  only_on postgresql
  local u tcp="postgresql://qx_pw@127.0.0.1:$PGPORT/postgres?sslmode=disable"
  for u in "postgresql://qx_pw:Pw1nUrl@127.0.0.1:$PGPORT/postgres" \
           "postgres://127.0.0.1:$PGPORT/postgres?user=qx_pw&password=Pw1nUrl"; do
    echo "url: $u"
    run -64 --separate-stderr "$qx" migrate --db "$u" --status
    assert_stderr --partial "holds a password"
    refute_stderr --partial Pw1nUrl
  done
  # The server here has no TLS: these name a mode that allows cleartext.
  PGPASSWORD=Wr0ngPassw0rd run -1 --separate-stderr "$qx" migrate --db "$tcp" --status
  assert_stderr --partial "password authentication failed"
  refute_stderr --partial Wr0ngPassw0rd
  PGPASSWORD=$PGPRIVATE_PASSWORD run -0 --separate-stderr "$qx" migrate --db "$tcp" --status
  PGPASSWORD=Wr0ngPassw0rd run -1 --separate-stderr "$qx" migrate \
    --db "postgresql://qx_pw@127.0.0.1:1/postgres?sslmode=disable" --status
  assert_stderr --partial "cannot connect to PostgreSQL"
  refute_stderr --partial Wr0ngPassw0rd
}
