#!/usr/bin/env bats
# The data is the truth, not the record: a trigger that rewrites the value
# fails its batch; --verify classifies every row by its form; rows left in the
# old form after a migration (written by the application, or inserted into a
# table recorded done while it was empty) are reported, block the next
# migration of the column, and --catch-up converts them; an ambiguous value is
# never converted; a resume under another --to key is refused; a row whose key
# moved past the cursor is not converted twice; (PostgreSQL) a target column
# that pads or is too short is refused before any work.

load "${BATS_TEST_DIRNAME}/../../support/bats/common"
# shellcheck source=db_lib.sh
source "$BATS_TEST_DIRNAME/db_lib.sh"
rows=300

setup_file() {
  aes_to_cbc_fixture "$rows"
}

fresh() {
  db_fresh "$1" "$rows" pw:text:aes.hex:hex
}

@test "a trigger that rewrites the value written fails its batch; nothing is kept" {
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
  local before
  before=$(db_hash)
  run -1 --separate-stderr "$qx" migrate --db "$url" --table t --column pw "${to_cbc[@]}"
  assert_stderr --partial "a trigger or rule changed the value"
  assert_equal "$(db_hash)" "$before"
}

@test "--verify before a migration: every present row old" {
  fresh verify_before
  local absent
  absent=$(db_sql "SELECT count(*) FROM t WHERE pw IS NULL OR pw = ''")
  run -1 --separate-stderr "$qx" migrate --db "$url" --table t --column pw "${to_cbc[@]}" --verify
  assert_equal "${lines[0]}" \
    "t.pw: $rows rows: 0 new, $((rows - absent)) old, 0 ambiguous, 0 neither, $absent absent"
}

@test "rows old behind a finished migration: counted by --verify, reported, blocking the next" {
  fresh verify
  run -0 --separate-stderr "$qx" migrate --db "$url" --table t --column pw "${to_cbc[@]}" --batch 50
  # The application writes old forms behind the run, inserts rows, and one
  # value is of neither form.
  db_sql "UPDATE t SET pw = '$(line aes.hex 5)' WHERE id = 5" \
    "UPDATE t SET pw = '$(line aes.hex 17)' WHERE id = 17" \
    "INSERT INTO t (id, pw) VALUES (301, '$(line aes.hex 1)'), (302, '$(line aes.hex 2)')" \
    "UPDATE t SET pw = 'zzzz' WHERE id = 40"
  local present
  present=$(db_sql "SELECT count(*) FROM t WHERE pw IS NOT NULL AND pw <> ''")
  run -1 --separate-stderr "$qx" migrate --db "$url" --table t --column pw "${to_cbc[@]}" --verify
  assert_output "t.pw: 302 rows: $((present - 5)) new, 4 old, 0 ambiguous, 1 neither, $((302 - present)) absent
t.pw: old, by id: 5, 17, 301, 302
t.pw: neither, by id: 40"
  refute_output --partial "$(line aes.hex 5)"
  refute_output --partial zzzz
  run -1 --separate-stderr "$qx" migrate --db "$url" --table t --column pw "${to_cbc[@]}"
  assert_output --partial "already migrated from aes (hex) to cbc on "
  assert_output --partial ", but 4 rows are in the old form: run with --catch-up"
  run -0 --separate-stderr "$qx" migrate --db "$url" --status
  assert_output --partial " behind "
  run -1 --separate-stderr "$qx" migrate --db "$url" --table t --column pw --from cbc --key-env K_CBC2 \
    --to aes --to-key-env K_AES2
  assert_stderr --partial "t.pw still holds rows in aes (hex), left behind by its migration to cbc"
}

@test "after the rows left behind: --catch-up converts them where they are; the record says done" {
  db_use verify
  run -0 --separate-stderr "$qx" migrate --db "$url" --table t --column pw "${to_cbc[@]}" --catch-up \
    --batch 7
  assert_output --partial "caught up: 4 rows converted in 2 passes"
  assert_equal "$(db_sql "SELECT pw FROM t WHERE id IN (5, 17, 301, 302) ORDER BY id" | paste -sd ' ')" \
    "$(line want.cbc 5) $(line want.cbc 17) $(line want.cbc 1) $(line want.cbc 2)"
  assert_equal "$(db_sql "SELECT pw FROM t WHERE id = 40")" zzzz
  db_sql "UPDATE t SET pw = NULL WHERE id = 40"
  run -0 --separate-stderr "$qx" migrate --db "$url" --table t --column pw "${to_cbc[@]}" --verify
  assert_output --partial " 0 old, 0 ambiguous, 0 neither,"
  run -0 --separate-stderr "$qx" migrate --db "$url" --status
  assert_output --partial " done "
  local done_rows
  done_rows=$(sed -n 's/.* done  \([0-9,]*\) rows:.*/\1/p' <<<"$output" | tr -d ,)
  ((done_rows <= 302)) || fail "the record counts $done_rows rows done in a table of 302"
  run -0 --separate-stderr "$qx" migrate --db "$url" --table t --column pw "${to_cbc[@]}"
  assert_output --partial "; nothing to do"
}

@test "--into: a new value that no longer stands for the old one is old, and caught up" {
  fresh into
  db_sql "ALTER TABLE t ADD COLUMN pw2 TEXT"
  run -0 --separate-stderr "$qx" migrate --db "$url" --table t --column pw --into pw2 "${to_cbc[@]}"
  # The application changes a password in the old column only, and adds a row.
  db_sql "UPDATE t SET pw = '$(line aes.hex 9)' WHERE id = 3" \
    "INSERT INTO t (id, pw) VALUES (301, '$(line aes.hex 1)')"
  run -1 --separate-stderr "$qx" migrate --db "$url" --table t --column pw --into pw2 "${to_cbc[@]}" \
    --verify
  assert_output --partial "t.pw2: old, by id: 3, 301"
  run -0 --separate-stderr "$qx" migrate --db "$url" --table t --column pw --into pw2 "${to_cbc[@]}" \
    --catch-up
  assert_equal "$(db_sql "SELECT pw2 FROM t WHERE id IN (3, 301) ORDER BY id" | paste -sd ' ')" \
    "$(line want.cbc 9) $(line want.cbc 1)"
  run -0 --separate-stderr "$qx" migrate --db "$url" --table t --column pw --into pw2 "${to_cbc[@]}" \
    --verify
}

@test "an ambiguous value is counted by --verify and never converted" {
  # A one-byte aes value whose des decoding is text too: it is either form.
  local c h d ambiguous=
  for c in {a..z} {A..Z} {0..9}; do
    h=$(printf '%s\n' "$c" | encode 3 K_AES)
    d=$(printf '%s\n' "$h" | QX_KEY=$K_DES2 QX_TO_KEY='' "$reference" reencode 1 4 | base64 -d || true)
    if [[ $d =~ ^[[:alnum:]]$ ]]; then
      ambiguous=$h
      break
    fi
  done
  [[ -n $ambiguous ]] || fail "no ambiguous value found"
  db_new ambiguous
  db_sql "CREATE TABLE a (id INTEGER PRIMARY KEY, pw TEXT)" \
    "INSERT INTO a VALUES (1, '$(line aes.hex 3)'), (2, '$(line aes.hex 4)')"
  local to_des=(--from aes --key-env K_AES --to des --to-key-env K_DES2 --no-progress)
  run -0 --separate-stderr "$qx" migrate --db "$url" --table a --column pw "${to_des[@]}"
  db_sql "INSERT INTO a VALUES (3, '$ambiguous')"
  run -1 --separate-stderr "$qx" migrate --db "$url" --table a --column pw "${to_des[@]}" --verify
  assert_output --partial "a.pw: 3 rows: 2 new, 0 old, 1 ambiguous, 0 neither, 0 absent"
  assert_output --partial "a.pw: ambiguous, by id: 3"
  run -1 --separate-stderr "$qx" migrate --db "$url" --table a --column pw "${to_des[@]}" --catch-up
  assert_output --partial "left as they are, by id: 3"
  assert_equal "$(db_sql "SELECT pw FROM a WHERE id = 3")" "$ambiguous"
}

@test "a resume under another --to key is refused, nothing written; the right one finishes" {
  fresh resume
  QXENCODE_TEST_KILL_AT_COMMIT=3 run -137 "$qx" migrate --db "$url" --table t --column pw \
    "${to_cbc[@]}" --batch 10
  local before
  before=$(db_hash)
  run -1 --separate-stderr "$qx" migrate --db "$url" --table t --column pw --from aes --key-env K_AES \
    --to cbc --to-key-env K_CBC --no-progress --batch 10
  assert_stderr --partial "this run's --to key or method is not the one the run started with"
  assert_equal "$(db_hash)" "$before"
  run -0 --separate-stderr "$qx" migrate --db "$url" --table t --column pw "${to_cbc[@]}" --batch 10
  run -0 "${fixture[@]}" check "$url" t "$rows" pw:want.cbc:text
}

@test "a row whose key moves past the cursor is seen as new, converted once" {
  db_new moved
  local i inserts=() keytext=TEXT
  for i in $(seq 1 40); do
    inserts+=("INSERT INTO a VALUES ('user$(printf %02d "$i")@example.org', '$(line aes.hex "$i")', $i)")
  done
  # MariaDB keys TEXT only by a prefix: a key of text is a VARCHAR there.
  [[ $backend != mariadb ]] || keytext="VARCHAR(200)"
  db_sql "CREATE TABLE a (email $keytext PRIMARY KEY, pw TEXT, n INTEGER)" "${inserts[@]}"
  QXENCODE_TEST_KILL_AT_COMMIT=2 run -137 "$qx" migrate --db "$url" --table a --column pw \
    "${to_cbc[@]}" --batch 10
  # The application renames a converted row's key beyond the cursor.
  db_sql "UPDATE a SET email = 'zzz@example.org' WHERE email = 'user01@example.org'"
  run -0 --separate-stderr "$qx" migrate --db "$url" --table a --column pw "${to_cbc[@]}" --batch 10
  assert_output --partial "1 already in the new form"
  assert_equal "$(db_sql "SELECT pw FROM a ORDER BY n")" "$(head -n 40 want.cbc)"
}

@test "rows inserted into an empty table recorded done: reported, then caught up" {
  db_new empty
  db_sql "CREATE TABLE e (id INTEGER PRIMARY KEY, pw TEXT)"
  run -0 --separate-stderr "$qx" migrate --db "$url" --table e --column pw "${to_cbc[@]}"
  db_sql "INSERT INTO e VALUES (1, '$(line aes.hex 1)'), (2, '$(line aes.hex 2)'), (3, NULL)"
  run -1 --separate-stderr "$qx" migrate --db "$url" --table e --column pw "${to_cbc[@]}"
  assert_output --partial "but 2 rows are in the old form"
  run -0 --separate-stderr "$qx" migrate --db "$url" --table e --column pw "${to_cbc[@]}" --catch-up
  assert_equal "$(db_sql "SELECT pw FROM e WHERE pw IS NOT NULL ORDER BY id")" "$(head -n 2 want.cbc)"
}

@test "PostgreSQL: a target column that pads or is too short is refused before any work" {
  only_on postgresql
  fresh short
  db_sql "ALTER TABLE t ADD COLUMN v50 varchar(50), ADD COLUMN c40 char(40),
            ADD COLUMN v24 varchar(24), ADD COLUMN v200 varchar(200)"
  local before dry
  before=$(db_hash)
  local to_argon2=(--from aes --key-env K_AES --to argon2id --argon2-memory 128 --argon2-time 1
                   --no-progress)
  for dry in --dry-run ""; do
    echo "run: ${dry:-without --dry-run}"
    # shellcheck disable=SC2086
    run -1 --separate-stderr "$qx" migrate --db "$url" --table t --column pw --into v50 \
      "${to_argon2[@]}" $dry
    assert_stderr --partial \
      "column \"v50\" is character varying(50), too short for the longest new value (95 characters)"
    refute_output --partial converted
  done
  run -1 --separate-stderr "$qx" migrate --db "$url" --table t --column pw --into c40 "${to_cbc[@]}"
  assert_stderr --partial "is character(40), which pads its values with blanks"
  run -1 --separate-stderr "$qx" migrate --db "$url" --table t --column pw --into v24 "${to_cbc[@]}"
  assert_stderr --partial "too short for the longest new value"
  assert_equal "$(db_hash)" "$before"
  run -0 --separate-stderr "$qx" migrate --db "$url" --table t --column pw --into v200 \
    "${to_argon2[@]}" --jobs 2
}
