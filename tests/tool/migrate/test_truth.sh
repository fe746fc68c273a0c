#!/usr/bin/env bash
# The data is the truth, not the record: a trigger that rewrites the value
# fails its batch; --verify classifies every row by its form; rows left in the
# old form after a migration (written by the application, or inserted into a
# table recorded done while it was empty) are reported, block the next
# migration of the column, and --catch-up converts them; an ambiguous value is
# never converted; a resume under another --to key is refused; a row whose key
# moved past the cursor is not converted twice; (PostgreSQL) a target column
# that pads or is too short is refused before any work.
source "$(dirname "${BASH_SOURCE[0]}")/db_lib.sh"
rows=300
aes_to_cbc "$rows"
line() { sed -n "${2}p" "$1"; }

fresh() {
  db_new "$1"
  "${fixture[@]}" load "$url" t "$rows" pw:text:aes.hex:hex || { fail "load"; finish; }
}

# --- a trigger that rewrites the value written --------------------------------
fresh trigger
if [[ $backend == sqlite ]]; then
  db_sql "CREATE TRIGGER lower_pw AFTER UPDATE OF pw ON t BEGIN
            UPDATE t SET pw = lower(trim(pw)) WHERE id = NEW.id; END"
elif [[ $backend == mariadb ]]; then
  db_sql "CREATE TRIGGER lower_pw BEFORE UPDATE ON t FOR EACH ROW SET NEW.pw = lower(trim(NEW.pw))"
else
  db_sql "CREATE FUNCTION lower_pw() RETURNS trigger LANGUAGE plpgsql AS
            \$\$BEGIN NEW.pw := lower(trim(NEW.pw)); RETURN NEW; END\$\$" \
    "CREATE TRIGGER lower_pw BEFORE UPDATE ON t FOR EACH ROW EXECUTE FUNCTION lower_pw()"
fi
before=$(db_hash)
run 1 "$qx" migrate --db "$url" --table t --column pw "${to_cbc[@]}"
expect_contains "a rewriting trigger is found" "$err" "a trigger or rule changed the value"
expect_eq "a rewriting trigger: nothing kept" "$before" "$(db_hash)"

# --- --verify, and rows in the old form behind a finished migration ---------
fresh verify
absent=$(db_sql "SELECT count(*) FROM t WHERE pw IS NULL OR pw = ''")
run 1 "$qx" migrate --db "$url" --table t --column pw "${to_cbc[@]}" --verify
expect_eq "verify before: every present row old" \
  "t.pw: $rows rows: 0 new, $((rows - absent)) old, 0 ambiguous, 0 neither, $absent absent" \
  "$(head -n 1 <<<"$out")"
run 0 "$qx" migrate --db "$url" --table t --column pw "${to_cbc[@]}" --batch 50
# The application writes old forms behind the run, inserts rows, and one
# value is of neither form.
db_sql "UPDATE t SET pw = '$(line aes.hex 5)' WHERE id = 5" \
  "UPDATE t SET pw = '$(line aes.hex 17)' WHERE id = 17" \
  "INSERT INTO t (id, pw) VALUES (301, '$(line aes.hex 1)'), (302, '$(line aes.hex 2)')" \
  "UPDATE t SET pw = 'zzzz' WHERE id = 40"
fresh_rows=$(db_sql "SELECT count(*) FROM t WHERE pw IS NOT NULL AND pw <> ''")
run 1 "$qx" migrate --db "$url" --table t --column pw "${to_cbc[@]}" --verify
expect_eq "verify: the classes counted" \
  "t.pw: 302 rows: $((fresh_rows - 5)) new, 4 old, 0 ambiguous, 1 neither, $((302 - fresh_rows)) absent
t.pw: old, by id: 5, 17, 301, 302
t.pw: neither, by id: 40" "$out"
[[ $out != *"$(line aes.hex 5)"* && $out != *zzzz* ]] && ok || fail "verify showed a value"
run 1 "$qx" migrate --db "$url" --table t --column pw "${to_cbc[@]}"
expect_contains "done again: verified first" "$out" \
  "already migrated from aes (hex) to cbc on "
expect_contains "done again: the old rows counted" "$out" \
  ", but 4 rows are in the old form: run with --catch-up"
run 0 "$qx" migrate --db "$url" --status
expect_contains "the record says behind" "$out" " behind "
run 1 "$qx" migrate --db "$url" --table t --column pw --from cbc --key-env K_CBC2 --to aes \
  --to-key-env K_AES2
expect_contains "no next migration over old rows" "$err" \
  "t.pw still holds rows in aes (hex), left behind by its migration to cbc"
run 0 "$qx" migrate --db "$url" --table t --column pw "${to_cbc[@]}" --catch-up --batch 7
expect_contains "catch-up: the rows converted" "$out" "caught up: 4 rows converted in 2 passes"
expect_eq "catch-up: converted where they are" \
  "$(line want.cbc 5) $(line want.cbc 17) $(line want.cbc 1) $(line want.cbc 2)" \
  "$(db_sql "SELECT pw FROM t WHERE id IN (5, 17, 301, 302) ORDER BY id" | paste -sd ' ')"
expect_eq "catch-up: the other value untouched" zzzz "$(db_sql "SELECT pw FROM t WHERE id = 40")"
db_sql "UPDATE t SET pw = NULL WHERE id = 40"
run 0 "$qx" migrate --db "$url" --table t --column pw "${to_cbc[@]}" --verify
expect_contains "verify after: nothing old" "$out" " 0 old, 0 ambiguous, 0 neither,"
run 0 "$qx" migrate --db "$url" --status
expect_contains "the record says done" "$out" " done "
done_rows=$(sed -n 's/.* done  \([0-9,]*\) rows:.*/\1/p' <<<"$out" | tr -d ,)
((done_rows <= 302)) && ok || fail "the record counts $done_rows rows done in a table of 302"
run 0 "$qx" migrate --db "$url" --table t --column pw "${to_cbc[@]}"
expect_contains "done and verified" "$out" "; nothing to do"

# --- --into: a new value that no longer stands for the old one is old ------------
fresh into
db_sql "ALTER TABLE t ADD COLUMN pw2 TEXT"
run 0 "$qx" migrate --db "$url" --table t --column pw --into pw2 "${to_cbc[@]}"
# The application changes a password in the old column only, and adds a row.
db_sql "UPDATE t SET pw = '$(line aes.hex 9)' WHERE id = 3" \
  "INSERT INTO t (id, pw) VALUES (301, '$(line aes.hex 1)')"
run 1 "$qx" migrate --db "$url" --table t --column pw --into pw2 "${to_cbc[@]}" --verify
expect_contains "--into: a stale new value and a missing one" "$out" "t.pw2: old, by id: 3, 301"
run 0 "$qx" migrate --db "$url" --table t --column pw --into pw2 "${to_cbc[@]}" --catch-up
expect_eq "--into: caught up from the old column" "$(line want.cbc 9) $(line want.cbc 1)" \
  "$(db_sql "SELECT pw2 FROM t WHERE id IN (3, 301) ORDER BY id" | paste -sd ' ')"
run 0 "$qx" migrate --db "$url" --table t --column pw --into pw2 "${to_cbc[@]}" --verify

# --- an ambiguous value is never converted --------------------------------------
# A one-byte aes value whose des decoding is text too: it is either form.
for c in {a..z} {A..Z} {0..9}; do
  h=$(printf '%s\n' "$c" | encode 3 K_AES)
  d=$(printf '%s\n' "$h" | QX_KEY=$K_DES2 QX_TO_KEY= "$reference" reencode 1 4 | base64 -d)
  [[ $d =~ ^[[:alnum:]]$ ]] && { ambiguous=$h; break; }
done
db_new ambiguous
db_sql "CREATE TABLE a (id INTEGER PRIMARY KEY, pw TEXT)" \
  "INSERT INTO a VALUES (1, '$(line aes.hex 3)'), (2, '$(line aes.hex 4)')"
to_des=(--from aes --key-env K_AES --to des --to-key-env K_DES2 --no-progress)
run 0 "$qx" migrate --db "$url" --table a --column pw "${to_des[@]}"
db_sql "INSERT INTO a VALUES (3, '$ambiguous')"
run 1 "$qx" migrate --db "$url" --table a --column pw "${to_des[@]}" --verify
expect_contains "verify: ambiguous" "$out" "a.pw: 3 rows: 2 new, 0 old, 1 ambiguous, 0 neither, 0 absent"
expect_contains "verify: its key" "$out" "a.pw: ambiguous, by id: 3"
run 1 "$qx" migrate --db "$url" --table a --column pw "${to_des[@]}" --catch-up
expect_contains "catch-up: ambiguous listed" "$out" "left as they are, by id: 3"
expect_eq "catch-up: ambiguous left as it is" "$ambiguous" "$(db_sql "SELECT pw FROM a WHERE id = 3")"

# --- a resume under another --to key ------------------------------------------
fresh resume
QXENCODE_TEST_KILL_AT_COMMIT=3 "$qx" migrate --db "$url" --table t --column pw "${to_cbc[@]}" \
  --batch 10 >/dev/null 2>&1
expect_eq "killed at its third commit" 137 $?
before=$(db_hash)
run 1 "$qx" migrate --db "$url" --table t --column pw --from aes --key-env K_AES --to cbc \
  --to-key-env K_CBC --no-progress --batch 10
expect_contains "another --to key refused" "$err" \
  "this run's --to key or method is not the one the run started with"
expect_eq "another --to key: nothing written" "$before" "$(db_hash)"
run 0 "$qx" migrate --db "$url" --table t --column pw "${to_cbc[@]}" --batch 10
run 0 "${fixture[@]}" check "$url" t "$rows" pw:want.cbc:text

# --- a row whose key moves past the cursor ---------------------------------------
db_new moved
inserts=()
for i in $(seq 1 40); do
  inserts+=("INSERT INTO a VALUES ('user$(printf %02d "$i")@example.org', '$(line aes.hex "$i")', $i)")
done
# MariaDB keys TEXT only by a prefix: a key of text is a VARCHAR there.
keytext=TEXT
[[ $backend == mariadb ]] && keytext="VARCHAR(200)"
db_sql "CREATE TABLE a (email $keytext PRIMARY KEY, pw TEXT, n INTEGER)" "${inserts[@]}"
QXENCODE_TEST_KILL_AT_COMMIT=2 "$qx" migrate --db "$url" --table a --column pw "${to_cbc[@]}" \
  --batch 10 >/dev/null 2>&1
expect_eq "killed at its second commit" 137 $?
# The application renames a converted row's key beyond the cursor.
db_sql "UPDATE a SET email = 'zzz@example.org' WHERE email = 'user01@example.org'"
run 0 "$qx" migrate --db "$url" --table a --column pw "${to_cbc[@]}" --batch 10
expect_contains "the moved row seen as new" "$out" "1 already in the new form"
expect_eq "the moved row converted once" "$(head -n 40 want.cbc)" \
  "$(db_sql "SELECT pw FROM a ORDER BY n")"

# --- an empty table recorded done, then rows inserted -----------------------------
db_new empty
db_sql "CREATE TABLE e (id INTEGER PRIMARY KEY, pw TEXT)"
run 0 "$qx" migrate --db "$url" --table e --column pw "${to_cbc[@]}"
db_sql "INSERT INTO e VALUES (1, '$(line aes.hex 1)'), (2, '$(line aes.hex 2)'), (3, NULL)"
run 1 "$qx" migrate --db "$url" --table e --column pw "${to_cbc[@]}"
expect_contains "rows inserted after done" "$out" "but 2 rows are in the old form"
run 0 "$qx" migrate --db "$url" --table e --column pw "${to_cbc[@]}" --catch-up
expect_eq "rows inserted after done: converted" "$(head -n 2 want.cbc)" \
  "$(db_sql "SELECT pw FROM e WHERE pw IS NOT NULL ORDER BY id")"

# --- PostgreSQL: a target column that pads or is too short ----------------------
if [[ $backend == postgresql ]]; then
  fresh short
  db_sql "ALTER TABLE t ADD COLUMN v50 varchar(50), ADD COLUMN c40 char(40),
            ADD COLUMN v24 varchar(24), ADD COLUMN v200 varchar(200)"
  before=$(db_hash)
  to_argon2=(--from aes --key-env K_AES --to argon2id --argon2-memory 128 --argon2-time 1 --no-progress)
  for dry in --dry-run ""; do
    # shellcheck disable=SC2086
    run 1 "$qx" migrate --db "$url" --table t --column pw --into v50 "${to_argon2[@]}" $dry
    expect_contains "varchar(50) for argon2id ($dry)" "$err" \
      "column \"v50\" is character varying(50), too short for the longest new value (95 characters)"
    [[ $out != *converted* ]] && ok || fail "a short column was found after the work: $out"
  done
  run 1 "$qx" migrate --db "$url" --table t --column pw --into c40 "${to_cbc[@]}"
  expect_contains "char(40) pads" "$err" "is character(40), which pads its values with blanks"
  run 1 "$qx" migrate --db "$url" --table t --column pw --into v24 "${to_cbc[@]}"
  expect_contains "varchar(24) for cbc of 30 characters" "$err" "too short for the longest new value"
  expect_eq "refused before any work" "$before" "$(db_hash)"
  run 0 "$qx" migrate --db "$url" --table t --column pw --into v200 "${to_argon2[@]}" --jobs 2
fi
finish
