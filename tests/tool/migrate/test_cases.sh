#!/usr/bin/env bash
# The migration's behaviours one by one, on a small table: --dry-run, a wrong
# source key, --into, the record's refusal of a wrong --from (also when the
# names are spelt in another case), --keep-going, hostile names, "$1" in a
# name, keys of text, (PostgreSQL) keys whose text form depends on the session
# and a row a write leaves unchanged, an unfinished run, the errors a database
# gives, and (PostgreSQL) passwords kept out of URLs and messages.
source "$(dirname "${BASH_SOURCE[0]}")/db_lib.sh"
rows=300
"${fixture[@]}" make "$work" "$rows" || { fail "fixture"; finish; }
encode 3 K_AES <text.txt >aes.hex
encode 6 K_CBC2 <text.txt >want.cbc
blob=BLOB
[[ $backend == postgresql ]] && blob=bytea

# fresh NAME: a database with table t (pw and pw2 hold aes/hex), and a canary.
fresh() {
  db_new "$1"
  "${fixture[@]}" load "$url" t "$rows" pw:text:aes.hex:hex pw2@pw:text:aes.hex:hex ||
    { fail "load"; finish; }
  db_sql "CREATE TABLE users (id INTEGER PRIMARY KEY, name TEXT)" "INSERT INTO users VALUES (1, 'x')"
}
to_cbc=(--from aes --key-env K_AES --to cbc --to-key-env K_CBC2 --no-progress)

# --- --dry-run writes nothing, and says what would change -----------------
fresh dry
before=$(db_hash)
run 0 "$qx" migrate --db "$url" --table t --column pw "${to_cbc[@]}" --dry-run
expect_contains "dry run: report" "$out" "would convert"
expect_contains "dry run: said" "$out" "nothing was written"
expect_eq "dry run: database unchanged" "$before" "$(db_hash)"

# --- a wrong source key stops before anything is written ------------------
run 1 "$qx" migrate --db "$url" --table t --column pw --from aes --key-env K_DES --to cbc \
  --to-key-env K_CBC2
expect_contains "wrong key: message" "$err" "the source key or method looks wrong:"
expect_contains "wrong key: counts" "$err" "values are not text"
expect_eq "wrong key: database unchanged" "$before" "$(db_hash)"
run 0 "$qx" migrate --db "$url" --table t --column pw --from aes --key-env K_DES --to aes \
  --to-key-env K_AES2 --binary-plaintexts --dry-run

# --- --into leaves the source column as it was -----------------------------
run 0 "$qx" migrate --db "$url" --table t --column pw --into pw2 "${to_cbc[@]}"
run 0 "${fixture[@]}" check "$url" t "$rows" pw:aes.hex:hex pw2@pw:want.cbc:text

# --- in place; then the record decides what a later run may do ------------
run 0 "$qx" migrate --db "$url" --table t --column pw "${to_cbc[@]}" --batch 7
run 0 "${fixture[@]}" check "$url" t "$rows" pw:want.cbc:text
before=$(db_hash)
run 0 "$qx" migrate --db "$url" --table t --column pw "${to_cbc[@]}" --batch 7
expect_contains "same command again" "$out" "already migrated from aes (hex) to cbc on "
if [[ $backend == sqlite ]]; then
  # SQLite matches names in any case: these name the column just migrated.
  for spelling in "--table t --column PW" "--table t --column pw --into PW" "--table T --column pw"; do
    # shellcheck disable=SC2086
    run 0 "$qx" migrate --db "$url" $spelling "${to_cbc[@]}" --binary-plaintexts
    expect_contains "same column ($spelling)" "$out" "already migrated from aes (hex) to cbc on "
  done
  run 1 "$qx" migrate --db "$url" --table T --column PW --from des --key-env K_DES --to aes \
    --to-key-env K_AES
  expect_contains "same column: wrong --from" "$err" "t.pw holds cbc since its migration"
elif [[ $backend == mariadb ]]; then
  # MariaDB matches column names in any case, table names as its server does
  # (exactly, on Linux).
  for spelling in "--table t --column PW" "--table t --column pw --into PW"; do
    # shellcheck disable=SC2086
    run 0 "$qx" migrate --db "$url" $spelling "${to_cbc[@]}" --binary-plaintexts
    expect_contains "same column ($spelling)" "$out" "already migrated from aes (hex) to cbc on "
  done
  run 1 "$qx" migrate --db "$url" --table T --column pw "${to_cbc[@]}"
  expect_contains "MariaDB table names are exact" "$err" "no table"
else
  run 1 "$qx" migrate --db "$url" --table t --column PW "${to_cbc[@]}"
  expect_contains "PostgreSQL names are exact" "$err" "has no column"
fi
for wrong in "--from des --key-env K_DES --to aes --to-key-env K_AES" \
             "--from aes --key-env K_AES --to des --to-key-env K_DES" \
             "--from aes --key-env K_AES --format base64 --to cbc --to-key-env K_CBC2"; do
  # shellcheck disable=SC2086
  run 1 "$qx" migrate --db "$url" --table t --column pw $wrong
  expect_contains "wrong --from ($wrong)" "$err" "holds cbc since its migration from aes (hex)"
  expect_contains "wrong --from names the way" "$err" "names --from cbc"
done
expect_eq "refused runs change nothing" "$before" "$(db_hash)"
run 0 "$qx" migrate --db "$url" --table t --column pw --from cbc --key-env K_CBC2 --to aes \
  --to-key-env K_AES2
encode 3 K_AES2 <text.txt >want.aes2
run 0 "${fixture[@]}" check "$url" t "$rows" pw:want.aes2:hex
run 0 "$qx" migrate --db "$url" --status
expect_eq "status: three migrations" 3 "$(grep -c ' done ' <<<"$out")"
expect_contains "status: the chain" "$out" "cbc -> aes (hex)"

# --- one binary password in a last batch of its own is no sign of a wrong key
fresh tail
printf '\x80\x01\xfe\n' >binary.txt
encode 3 K_AES <binary.txt >binary.aes
encode 6 K_CBC2 <binary.txt >binary.cbc
db_sql "INSERT INTO t (id, pw) VALUES ($((rows + 1)), '$(cat binary.aes)')"
run 0 "$qx" migrate --db "$url" --table t --column pw "${to_cbc[@]}" --batch 100
expect_eq "binary password in the last batch: converted" "$(cat binary.cbc)" \
  "$(db_sql "SELECT pw FROM t WHERE id = $((rows + 1))")"

# --- a refusal after rows were written rolls the whole first batch back, the
# state table made before it or not (MariaDB's CREATE TABLE would commit it)
db_new late
mkdir -p late
"${fixture[@]}" make late 3000 && encode 3 K_AES <late/text.txt >late/aes.hex &&
  "${fixture[@]}" load "$url" t 3000 pw:text:late/aes.hex:hex || fail "load"
db_sql "UPDATE t SET pw = 'qqqqzzzz' WHERE id = 2500"
sum_before=$(db_sql "SELECT pw FROM t ORDER BY id" | sha256sum)
run 1 "$qx" migrate --db "$url" --table t --column pw "${to_cbc[@]}" --batch 3000 --jobs 2
expect_contains "late refusal: named" "$err" "id 2500: not a hex value"
expect_eq "late refusal: nothing written" "$sum_before" "$(db_sql "SELECT pw FROM t ORDER BY id" | sha256sum)"
expect_eq "late refusal: no record" 0 "$(db_sql "SELECT count(*) FROM qxencode_migrations" 2>/dev/null || echo 0)"

# --- a new value the written column holds already is a row found again ----
# (MariaDB counts changed rows unless told to count found ones)
fresh same
head -n 40 want.cbc >same.cbc
for i in $(seq 1 40); do
  db_sql "UPDATE t SET pw2 = '$(sed -n "${i}p" same.cbc)' WHERE id = $i AND pw <> ''"
done
run 0 "$qx" migrate --db "$url" --table t --column pw --into pw2 "${to_cbc[@]}"
run 0 "${fixture[@]}" check "$url" t "$rows" pw:aes.hex:hex pw2@pw:want.cbc:text

# --- --keep-going leaves refused values intact ------------------------------
fresh keep
db_sql "UPDATE t SET pw = 'qqqqzzzz' WHERE id IN (5, 17, 250)"
before=$(db_hash)
run 1 "$qx" migrate --db "$url" --table t --column pw "${to_cbc[@]}" --batch 100
expect_contains "refusal names the row" "$err" "id 5: not a hex value"
expect_contains "refusal: rolled back" "$err" "rolled back"
expect_eq "refusal: nothing written" "$before" "$(db_hash)"
run 2 "$qx" migrate --db "$url" --table t --column pw "${to_cbc[@]}" --batch 100 --keep-going
expect_contains "keep-going: keys listed" "$out" "by id: 5, 17, 250"
expect_contains "keep-going: counted" "$out" "3 refused"
[[ "$out$err" != *qqqq* ]] && ok || fail "a refused value was shown"
expect_eq "keep-going: refused values intact" "qqqqzzzz qqqqzzzz qqqqzzzz" \
  "$(db_sql "SELECT pw FROM t WHERE id IN (5, 17, 250) ORDER BY id" | tr '\n' ' ' | sed 's/ $//')"
db_sql "UPDATE t SET pw = NULL WHERE id IN (5, 17, 250)"  # only so that the check below applies
sed -i '5s/.*/x/;17s/.*/x/;250s/.*/x/' want.cbc
run 1 "${fixture[@]}" check "$url" t "$rows" pw:want.cbc:text
expect_contains "keep-going: only the refused rows differ" "$out" "3 wrong"
encode 6 K_CBC2 <text.txt >want.cbc
run 0 "$qx" migrate --db "$url" --status
expect_contains "status counts the refused" "$out" "3 refused"

# --- an unfinished run: only the same migration may go on -------------------
fresh unfinished
QXENCODE_TEST_KILL_AT_COMMIT=3 "$qx" migrate --db "$url" --table t --column pw "${to_cbc[@]}" \
  --batch 10 >/dev/null 2>&1
expect_eq "killed at its third commit" 137 $?
run 1 "$qx" migrate --db "$url" --table t --column pw --from aes --key-env K_AES --to des \
  --to-key-env K_DES
expect_contains "unfinished: another target refused" "$err" "must be finished first"
run 0 "$qx" migrate --db "$url" --table t --column pw "${to_cbc[@]}" --batch 10
# SQLite dies before its third commit; PostgreSQL has been sent it.
expect_contains "unfinished: resumed" "$out" "resuming after id "
[[ $out == *"after id 20, 20 rows done"* || ($backend == postgresql && $out == *"after id 30, 30 rows done"*) ]] &&
  ok || fail "unfinished: resumed at the wrong row: $out"
run 0 "${fixture[@]}" check "$url" t "$rows" pw:want.cbc:text

# --- two runs at once: each batch is converted by one of them only ---------
fresh twice
"$qx" migrate --db "$url" --table t --column pw "${to_cbc[@]}" --batch 10 >run1.out 2>&1 &
first=$!
"$qx" migrate --db "$url" --table t --column pw "${to_cbc[@]}" --batch 10 >run2.out 2>&1 &
second=$!
wait "$first"
s1=$?
wait "$second"
s2=$?
((s1 == 0 || s2 == 0)) && ok || fail "two runs at once: neither finished ($s1, $s2): $(cat run1.out run2.out)"
for f in run1.out run2.out; do
  if ! grep -q -e "converted" -e "already migrated" -e "at the same time" "$f"; then
    fail "two runs at once: $(cat "$f")"
  fi
done
run 0 "${fixture[@]}" check "$url" t "$rows" pw:want.cbc:text

# --- hostile names are names ------------------------------------------------
db_new hostile
db_sql "CREATE TABLE users (id INTEGER PRIMARY KEY, name TEXT)" \
  "CREATE TABLE \"we\"\"ird; DROP TABLE users; --\" (\"k\"\"; DROP TABLE users; --\" INTEGER PRIMARY KEY, \"x\"\"; DROP TABLE users; --\" TEXT)"
for i in 1 2 3 4 5; do
  db_sql "INSERT INTO \"we\"\"ird; DROP TABLE users; --\" VALUES ($i, '$(sed -n "${i}p" aes.hex)')"
done
run 0 "$qx" migrate --db "$url" --table 'we"ird; DROP TABLE users; --' \
  --column 'x"; DROP TABLE users; --' "${to_cbc[@]}"
expect_eq "hostile names: users still there" 0 "$(db_sql "SELECT count(*) FROM users" | tr -d ' ')"
expect_eq "hostile names: converted" "$(head -n 5 want.cbc)" \
  "$(db_sql "SELECT \"x\"\"; DROP TABLE users; --\" FROM \"we\"\"ird; DROP TABLE users; --\" ORDER BY \"k\"\"; DROP TABLE users; --\"")"
run 0 "$qx" migrate --db "$url" --status
expect_contains "hostile names: recorded" "$out" 'we"ird; DROP TABLE users; --.x"; DROP TABLE users; --'

# --- "$1" in a name is part of the name ------------------------------------
# t?1 is what the name would become if read as a parameter; its NULL id
# would be refused.
db_new dollar
db_sql 'CREATE TABLE "t$1" (id INTEGER PRIMARY KEY, pw TEXT)' 'CREATE TABLE "t?1" (id TEXT, pw TEXT)' \
  "INSERT INTO \"t?1\" VALUES (NULL, 'x'), ('b', 'y')"
for i in 1 2 3 4 5; do
  db_sql "INSERT INTO \"t\$1\" VALUES ($i, '$(sed -n "${i}p" aes.hex)')"
done
other=$(db_sql 'SELECT id, pw FROM "t?1" ORDER BY pw')
run 0 "$qx" migrate --db "$url" --table 't$1' --column pw "${to_cbc[@]}"
expect_contains 'name with $1: all its rows' "$out" "5 rows from aes (hex) to cbc: converted 5,"
expect_eq 'name with $1: converted' "$(head -n 5 want.cbc)" "$(db_sql 'SELECT pw FROM "t$1" ORDER BY id')"
expect_eq 'name with $1: t?1 untouched' "$other" "$(db_sql 'SELECT id, pw FROM "t?1" ORDER BY pw')"

# --- keys of text, in the database's order ---------------------------------
db_new textkeys
db_sql "CREATE TABLE a (email TEXT NOT NULL, pw TEXT, n INTEGER)" \
  "CREATE UNIQUE INDEX a_email ON a (email)"
for i in $(seq 1 40); do
  db_sql "INSERT INTO a VALUES ('user$i@example.org', '$(sed -n "${i}p" aes.hex)', $i)"
done
run 1 "$qx" migrate --db "$url" --table a --column pw --key-column n "${to_cbc[@]}"
expect_contains "a key column that is not unique" "$err" "--key-column"
if [[ $backend == postgresql ]]; then
  run 1 "$qx" migrate --db "$url" --table a --column pw "${to_cbc[@]}"
  expect_contains "no primary key: says which option" "$err" "has no primary key: name a unique, not-null column"
fi
run 1 "$qx" migrate --db "$url" --table a --column pw --key-column email --into email "${to_cbc[@]}"
expect_contains "the key is never written" "$err" "is the key the rows are found by"
run 0 "$qx" migrate --db "$url" --table a --column pw --key-column email "${to_cbc[@]}" --batch 3
expect_eq "text keys: every row" "$(head -n 40 want.cbc)" "$(db_sql "SELECT pw FROM a ORDER BY n")"

# --- PostgreSQL: rows are found again by the text of their key --------------
# A session's settings (PGOPTIONS here; a role or a database may carry them)
# must not make that text lossy, and a --key-column is unique under the
# equality the rows are found by.
if [[ $backend == postgresql ]]; then
  db_new keytext
  seven="'{$(head -n 7 aes.hex | paste -sd ,)}'::text[]"
  keys=(
    "float8|0.1::float8 * i|-c extra_float_digits=0"
    "timestamptz|'2026-01-01 00:00+00'::timestamptz + i * interval '1 hour'|-c DateStyle=Postgres -c TimeZone=Asia/Kolkata"
  )
  for c in "${keys[@]}"; do
    IFS='|' read -r type key options <<<"$c"
    db_sql "CREATE TABLE k_$type (k $type PRIMARY KEY, pw TEXT)" \
      "INSERT INTO k_$type SELECT $key, ($seven)[i] FROM generate_series(1, 7) i"
    PGOPTIONS=$options run 0 "$qx" migrate --db "$url" --table "k_$type" --column pw "${to_cbc[@]}" \
      --batch 3
    expect_contains "$type key ($options): counted" "$out" "converted 7,"
    expect_eq "$type key ($options): every row" "$(head -n 7 want.cbc)" \
      "$(db_sql "SELECT pw FROM k_$type ORDER BY k")"
  done
  # Unique in "C", but 'A' = 'a' for the column: each key would find two rows.
  db_sql "CREATE COLLATION ci (provider = icu, locale = 'und-u-ks-level2', deterministic = false)" \
    "CREATE TABLE ci (k TEXT COLLATE ci NOT NULL, pw TEXT)" \
    "CREATE UNIQUE INDEX ci_k ON ci (k COLLATE \"C\")" \
    "INSERT INTO ci SELECT chr(64 + i), ($seven)[i] FROM generate_series(1, 3) i" \
    "INSERT INTO ci SELECT chr(96 + i), ($seven)[i + 3] FROM generate_series(1, 3) i"
  run 1 "$qx" migrate --db "$url" --table ci --column pw --key-column k "${to_cbc[@]}"
  expect_contains "a unique index in another collation" "$err" "in the columns' collations"
fi

# --- a row the write leaves unchanged (a trigger skips it) fails its batch
# rather than being counted done.
db_new skip
inserts=()
for i in 1 2 3 4 5 6 7; do inserts+=("INSERT INTO skip VALUES ($i, '$(sed -n "${i}p" aes.hex)')"); done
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
run 1 "$qx" migrate --db "$url" --table skip --column pw "${to_cbc[@]}" --batch 3
expect_contains "a row left unchanged" "$err" "$said"
expect_eq "a row left unchanged: its batch rolled back" \
  "$(head -n 3 want.cbc; sed -n 4,7p aes.hex)" "$(db_sql "SELECT pw FROM skip ORDER BY id")"

# --- clear errors -------------------------------------------------------------
db_new errors
db_sql "CREATE TABLE t (id INTEGER PRIMARY KEY, pw TEXT, b $blob, n INTEGER)" \
  "CREATE TABLE w (a TEXT, pw TEXT)"
cases=(
  "--table nosuch --column pw|no table"
  "--table t --column nosuch|has no column"
  "--table t --column b|cannot hold a text form"
  "--table t --column pw --format raw|cannot hold raw bytes"
  "--table t --column n|cannot hold a text form"
  "--table w --column pw|--key-column"
  "--table t --column pw --into nosuch|has no column"
)
for c in "${cases[@]}"; do
  # shellcheck disable=SC2086
  run 1 "$qx" migrate --db "$url" ${c%%|*} "${to_cbc[@]}"
  expect_contains "error (${c%%|*})" "$err" "${c#*|}"
done
db_sql "CREATE TABLE qxencode_migrations (id INTEGER, what TEXT)"
run 1 "$qx" migrate --db "$url" --table t --column pw "${to_cbc[@]}"
expect_contains "state table of another version" "$err" "written by another version of qxencode"
# The database's own reason stays in the message: both speak of the missing column.
expect_contains "the reason the table could not be read" "$err" "column"
run 64 "$qx" migrate --db "$url" --table t --column pw --from digest --to cbc --to-key-env K_CBC2
run 64 "$qx" migrate --db "$url" --table t --column pw --from aes --key S3CRETKEY --to cbc
[[ $err != *S3CRETKEY* ]] && ok || fail "a key given on the command line was echoed"
run 64 "$qx" migrate --db "oracle://x" --status
# No message shows an argument's value: it may be a key typed in the wrong place.
for bad in "--to-key S3CRETKEY" "--kye S3CRETKEY" "S3CRETKEY" "--batch S3CRETKEY" \
           "--format S3CRETKEY" "--key-env K_AES --key-file S3CRETKEY"; do
  # shellcheck disable=SC2086
  run 64 "$qx" migrate --db "$url" --table t --column pw --from aes --to cbc \
    --to-key-env K_CBC2 $bad
  [[ $err == "qxencode: "* && $err != *S3CRETKEY* ]] && ok || fail "$bad: the value is shown: $err"
done
export EMPTY_KEY=
run 64 "$qx" migrate --db "$url" --table t --column pw "${to_cbc[@]/K_AES/EMPTY_KEY}"
expect_contains "an empty key" "$err" "empty"

# --- a database locked past the timeout --------------------------------------
fresh locked
hold_lock
run 1 "$qx" migrate --db "$url" --table t --column pw "${to_cbc[@]}"
expect_contains "locked" "$err" "locked by another"
release_lock

# --- PostgreSQL: no password in the URL, none in a message --------------------
if [[ $backend == postgresql ]]; then
  for u in "postgresql://qx_pw:Pw1nUrl@127.0.0.1:$PGPORT/postgres" \
           "postgres://127.0.0.1:$PGPORT/postgres?user=qx_pw&password=Pw1nUrl"; do
    run 64 "$qx" migrate --db "$u" --status
    expect_contains "password in the URL refused" "$err" "holds a password"
    [[ $err != *Pw1nUrl* ]] && ok || fail "the URL's password was shown"
  done
  # The server here has no TLS: these name a mode that allows cleartext.
  PGPASSWORD=Wr0ngPassw0rd run 1 "$qx" migrate --db "postgresql://qx_pw@127.0.0.1:$PGPORT/postgres?sslmode=disable" --status
  expect_contains "wrong password: libpq's message" "$err" "password authentication failed"
  [[ $err != *Wr0ngPassw0rd* ]] && ok || fail "the password was shown"
  PGPASSWORD=$PGPRIVATE_PASSWORD run 0 "$qx" migrate --db "postgresql://qx_pw@127.0.0.1:$PGPORT/postgres?sslmode=disable" --status
  PGPASSWORD=Wr0ngPassw0rd run 1 "$qx" migrate --db "postgresql://qx_pw@127.0.0.1:1/postgres?sslmode=disable" --status
  expect_contains "refused connection" "$err" "cannot connect to PostgreSQL"
  [[ $err != *Wr0ngPassw0rd* ]] && ok || fail "the password was shown"
fi
finish
