#!/usr/bin/env bash
# The keys rows are found by: --key-column a,b and composite primary keys
# (killed and resumed, with a VACUUM between on SQLite), a partitioned
# PostgreSQL table, and on SQLite keys bound as the values they hold: a key
# column of several storage classes refused, an untyped key of integers
# found again, no rowid that a VACUUM may renumber.
source "$(dirname "${BASH_SOURCE[0]}")/db_lib.sh"
rows=120
aes_to_cbc "$rows"
int=INTEGER
[[ $backend == postgresql ]] && int=bigint
# MariaDB keys TEXT only by a prefix: a key of text is a VARCHAR there.
keytext=TEXT
[[ $backend == mariadb ]] && keytext="VARCHAR(200)"

# rows_of TABLE COLUMNS: inserts for the $rows values, each with (KEYS) from
# keys_of i.
insert_rows() {
  local table=$1 i statements=()
  for i in $(seq 1 "$rows"); do
    statements+=("INSERT INTO $table VALUES ($(keys_of "$i"), '$(sed -n "${i}p" aes.hex)', $i)")
  done
  db_sql "${statements[@]}"
}
expect_all_converted() {
  expect_eq "$1: every row" "$(head -n "$rows" want.cbc)" "$(db_sql "SELECT pw FROM $2 ORDER BY n")"
}

# --- composite keys -----------------------------------------------------------
db_new composite
keys_of() { echo "'g$(($1 % 7))', $(($1 / 7))"; }
db_sql "CREATE TABLE c (g $keytext NOT NULL, k $int NOT NULL, pw TEXT, n $int, PRIMARY KEY (g, k))" \
  "CREATE TABLE u (g $keytext NOT NULL, k $int NOT NULL, pw TEXT, n $int)" \
  "CREATE UNIQUE INDEX u_gk ON u (g, k)"
insert_rows c
insert_rows u
QXENCODE_TEST_KILL_AT_COMMIT=3 "$qx" migrate --db "$url" --table c --column pw "${to_cbc[@]}" \
  --batch 10 >/dev/null 2>&1
expect_eq "composite primary key: killed at its third commit" 137 $?
[[ $backend == sqlite ]] && db_sql "VACUUM"
run 0 "$qx" migrate --db "$url" --table c --column pw "${to_cbc[@]}" --batch 10
expect_contains "composite primary key: resumed after its key" "$out" "resuming after (g, k) ("
expect_all_converted "composite primary key" c
run 1 "$qx" migrate --db "$url" --table u --column pw "${to_cbc[@]}"
expect_contains "no primary key" "$err" "has no primary key"
run 1 "$qx" migrate --db "$url" --table u --column pw --key-column g "${to_cbc[@]}"
expect_contains "one column of a unique pair" "$err" "is not unique by an index of its own"
run 0 "$qx" migrate --db "$url" --table u --column pw --key-column k,g "${to_cbc[@]}" --batch 9
expect_all_converted "--key-column k,g" u
run 0 "$qx" migrate --db "$url" --table u --column pw --key-column k,g "${to_cbc[@]}" --verify
expect_contains "--key-column k,g verified" "$out" " 0 old, 0 ambiguous, 0 neither,"

# --- PostgreSQL: a partitioned table, whose key holds the partition key ------------
if [[ $backend == postgresql ]]; then
  db_sql "CREATE TABLE p (g TEXT, k bigint, pw TEXT, n bigint, PRIMARY KEY (g, k)) PARTITION BY LIST (g)" \
    "CREATE TABLE p_low PARTITION OF p FOR VALUES IN ('g0', 'g1', 'g2')" \
    "CREATE TABLE p_high PARTITION OF p DEFAULT"
  insert_rows p
  run 0 "$qx" migrate --db "$url" --table p --column pw "${to_cbc[@]}" --batch 16
  expect_all_converted "a partitioned table" p
fi

# --- SQLite: keys bound as the values they hold --------------------------------------
if [[ $backend == sqlite ]]; then
  db_new classes
  # An INTEGER key holding 1.5 sorts among the integers but is a REAL: once
  # bound as the integer 1, it looped and wrote one row's value into another.
  db_sql "CREATE TABLE half (k INTEGER NOT NULL UNIQUE, pw TEXT, n INTEGER)" \
    "INSERT INTO half VALUES (1, '$(sed -n 1p aes.hex)', 1), (1.5, '$(sed -n 2p aes.hex)', 2),
       (2, '$(sed -n 3p aes.hex)', 3)" \
    "CREATE TABLE mixed (k PRIMARY KEY, pw TEXT, n INTEGER)" \
    "INSERT INTO mixed VALUES (1, '$(sed -n 1p aes.hex)', 1), ('b', '$(sed -n 2p aes.hex)', 2)"
  before=$(db_hash)
  run 1 "$qx" migrate --db "$url" --table half --column pw --key-column k "${to_cbc[@]}" --batch 1
  expect_contains "integers and a real in one key" "$err" \
    "the key column \"k\" holds values of several storage classes"
  run 1 "$qx" migrate --db "$url" --table mixed --column pw "${to_cbc[@]}"
  expect_contains "integers and text in one key" "$err" "several storage classes"
  expect_eq "mixed keys: nothing written" "$before" "$(db_hash)"
  # An untyped key holds its integers as integers: bound as text they were
  # "not found again".
  keys_of() { echo "$1"; }
  db_sql "CREATE TABLE untyped (k PRIMARY KEY, pw TEXT, n INTEGER)"
  insert_rows untyped
  run 0 "$qx" migrate --db "$url" --table untyped --column pw "${to_cbc[@]}" --batch 25
  expect_all_converted "an untyped key of integers" untyped
  # No rowid stands in for a key: a VACUUM renumbers it between runs.
  db_sql "CREATE TABLE norowid (pw TEXT, n INTEGER)"
  run 1 "$qx" migrate --db "$url" --table norowid --column pw "${to_cbc[@]}"
  expect_contains "no key: refused with the advice" "$err" \
    "has no primary key: name a unique, not-null column"
fi
finish
