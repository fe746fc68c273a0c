#!/usr/bin/env bats
# The keys rows are found by: --key-column a,b and composite primary keys
# (killed and resumed, with a VACUUM between on SQLite), a partitioned
# PostgreSQL table, and on SQLite keys bound as the values they hold: a key
# column of several storage classes refused, an untyped key of integers
# found again, no rowid that a VACUUM may renumber.

load "${BATS_TEST_DIRNAME}/../../support/bats/common"
# shellcheck source=db_lib.sh
source "$BATS_TEST_DIRNAME/db_lib.sh"
rows=120
int=INTEGER
[[ $backend == postgresql ]] && int=bigint
# MariaDB keys TEXT only by a prefix: a key of text is a VARCHAR there.
keytext=TEXT
[[ $backend == mariadb ]] && keytext="VARCHAR(200)"

setup_file() {
  aes_to_cbc_fixture "$rows"
}

# insert_rows TABLE: inserts for the $rows values, each with (KEYS) from
# keys_of i.
insert_rows() {
  local table=$1 i statements=()
  for i in $(seq 1 "$rows"); do
    statements+=("INSERT INTO $table VALUES ($(keys_of "$i"), '$(sed -n "${i}p" aes.hex)', $i)")
  done
  db_sql "${statements[@]}"
}
# every_row_converted TABLE: each row holds the new form of its password.
every_row_converted() {
  assert_equal "$(db_sql "SELECT pw FROM $1 ORDER BY n")" "$(head -n "$rows" want.cbc)"
}
keys_of() { echo "'g$(($1 % 7))', $(($1 / 7))"; }

@test "a composite primary key: killed at its third commit, then resumed after its key (g, k)" {
  db_new composite
  db_sql "CREATE TABLE c (g $keytext NOT NULL, k $int NOT NULL, pw TEXT, n $int, PRIMARY KEY (g, k))"
  insert_rows c
  QXENCODE_TEST_KILL_AT_COMMIT=3 run -137 "$qx" migrate --db "$url" --table c --column pw \
    "${to_cbc[@]}" --batch 10
  if [[ $backend == sqlite ]]; then db_sql "VACUUM"; fi
  run -0 --separate-stderr "$qx" migrate --db "$url" --table c --column pw "${to_cbc[@]}" --batch 10
  assert_output --partial "resuming after (g, k) ("
  every_row_converted c
}

@test "no primary key: refused, also for one column of a unique pair; --key-column k,g converts and verifies" {
  db_new unique
  db_sql "CREATE TABLE u (g $keytext NOT NULL, k $int NOT NULL, pw TEXT, n $int)" \
    "CREATE UNIQUE INDEX u_gk ON u (g, k)"
  insert_rows u
  run -1 --separate-stderr "$qx" migrate --db "$url" --table u --column pw "${to_cbc[@]}"
  assert_stderr --partial "has no primary key"
  run -1 --separate-stderr "$qx" migrate --db "$url" --table u --column pw --key-column g "${to_cbc[@]}"
  assert_stderr --partial "is not unique by an index of its own"
  run -0 --separate-stderr "$qx" migrate --db "$url" --table u --column pw --key-column k,g \
    "${to_cbc[@]}" --batch 9
  every_row_converted u
  run -0 --separate-stderr "$qx" migrate --db "$url" --table u --column pw --key-column k,g \
    "${to_cbc[@]}" --verify
  assert_output --partial " 0 old, 0 ambiguous, 0 neither,"
}

@test "PostgreSQL: a partitioned table, whose key holds the partition key" {
  only_on postgresql
  db_new partitioned
  db_sql "CREATE TABLE p (g TEXT, k bigint, pw TEXT, n bigint, PRIMARY KEY (g, k)) PARTITION BY LIST (g)" \
    "CREATE TABLE p_low PARTITION OF p FOR VALUES IN ('g0', 'g1', 'g2')" \
    "CREATE TABLE p_high PARTITION OF p DEFAULT"
  insert_rows p
  run -0 --separate-stderr "$qx" migrate --db "$url" --table p --column pw "${to_cbc[@]}" --batch 16
  every_row_converted p
}

@test "SQLite: a key of several storage classes refused, nothing written" {
  only_on sqlite
  db_new classes
  # An INTEGER key holding 1.5 sorts among the integers but is a REAL: once
  # bound as the integer 1, it looped and wrote one row's value into another.
  db_sql "CREATE TABLE half (k INTEGER NOT NULL UNIQUE, pw TEXT, n INTEGER)" \
    "INSERT INTO half VALUES (1, '$(sed -n 1p aes.hex)', 1), (1.5, '$(sed -n 2p aes.hex)', 2),
       (2, '$(sed -n 3p aes.hex)', 3)" \
    "CREATE TABLE mixed (k PRIMARY KEY, pw TEXT, n INTEGER)" \
    "INSERT INTO mixed VALUES (1, '$(sed -n 1p aes.hex)', 1), ('b', '$(sed -n 2p aes.hex)', 2)"
  local before
  before=$(db_hash)
  run -1 --separate-stderr "$qx" migrate --db "$url" --table half --column pw --key-column k \
    "${to_cbc[@]}" --batch 1
  assert_stderr --partial "the key column \"k\" holds values of several storage classes"
  run -1 --separate-stderr "$qx" migrate --db "$url" --table mixed --column pw "${to_cbc[@]}"
  assert_stderr --partial "several storage classes"
  assert_equal "$(db_hash)" "$before"
}

@test "SQLite: an untyped key of integers found again" {
  only_on sqlite
  db_new untyped
  # An untyped key holds its integers as integers: bound as text they were
  # "not found again".
  keys_of() { echo "$1"; }
  db_sql "CREATE TABLE untyped (k PRIMARY KEY, pw TEXT, n INTEGER)"
  insert_rows untyped
  run -0 --separate-stderr "$qx" migrate --db "$url" --table untyped --column pw "${to_cbc[@]}" --batch 25
  every_row_converted untyped
}

@test "SQLite: no rowid stands in for a key, since a VACUUM renumbers it" {
  only_on sqlite
  db_new norowid
  db_sql "CREATE TABLE norowid (pw TEXT, n INTEGER)"
  run -1 --separate-stderr "$qx" migrate --db "$url" --table norowid --column pw "${to_cbc[@]}"
  assert_stderr --partial "has no primary key: name a unique, not-null column"
}
