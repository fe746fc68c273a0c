#!/usr/bin/env bash
# Benchmark: qxencode migrate of a column of 1 million aes (hex) values to
# cbc, on a SQLite file and on private PostgreSQL and MariaDB servers (default
# settings, fsync on), beside the floor that each database sets for the same rows: the
# time it takes itself to rewrite that column in one statement,
# UPDATE t SET pw = upper(pw), on an identical copy of the table. The
# migration reads back every value it writes and verifies the table at its
# end; migrate --verify of the migrated table is timed too, and on SQLite
# 32 rows a core to argon2id with one worker and with one per core. Prints seconds,
# rows per second and the ratio to the floor (goal: at most 2), each the best
# of three runs on a fresh copy (the machine may be shared).
#
#   bash tools/bench-migrate.sh [ROWS] [BATCH...]
#
# With BATCH sizes, the migration is timed with each (default: the tool's own).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
rows=${1:-1000000}
shift || true
batches=("$@")
((${#batches[@]})) || batches=(default)
build=${QX_BENCH_BUILD:-$root/build-bench-tool}
out=${QX_BENCH_DB:-$build/bench-migrate}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQXENCODE_BUILD_TESTS=OFF \
  -DQXENCODE_BUILD_TOOLS=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target qxencode >/dev/null
qx=$build/tools/qxencode
rm -rf "$out"
mkdir -p "$out"
# shellcheck source=private-postgres.sh
source "$root/tools/private-postgres.sh"
# shellcheck source=private-mariadb.sh
source "$root/tools/private-mariadb.sh"

export BENCH_AES_KEY=bench-aes-key BENCH_CBC_KEY=bench-cbc-key
# Passwords of 8 to 23 characters, stored with aes as hex, with their ids.
awk -v n="$rows" 'BEGIN { for (i = 0; i < n; i++) printf "pw%06d-%s\n", i, substr("abcdefghijklmnop", 1, i % 16) }' |
  "$qx" encode --method aes --key-env BENCH_AES_KEY --no-progress | awk '{ print NR "," $0 }' >"$out/rows.csv"

seconds() {  # seconds PREPARE COMMAND...: the best wall time of three runs, each after PREPARE
  local prepare=$1 best='' start ns
  shift
  for _ in 1 2 3; do
    $prepare >/dev/null
    start=$(date +%s%N)
    "$@" >/dev/null
    ns=$(($(date +%s%N) - start))
    [[ -z $best || $ns -lt $best ]] && best=$ns
  done
  awk -v ns="$best" 'BEGIN { printf "%.2f", ns / 1e9 }'
}
report() {  # report DATABASE WHAT SECONDS FLOOR
  awk -v d="$1" -v w="$2" -v s="$3" -v f="$4" -v n="$rows" \
    'BEGIN { printf "%-11s %-28s %8.2f %12d %7.2f\n", d, w, s, n / s, s / f }'
}
batch_option() { [[ $1 == default ]] && echo "" || echo "--batch $1"; }

# The machine may be shared: its load says how far the figures can be trusted.
echo "migrate --from aes --to cbc, $rows rows, $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-11s %-28s %8s %12s %7s\n' database run seconds rows/s floor×

# --- SQLite -----------------------------------------------------------------
sqlite3 "$out/base.db" "CREATE TABLE t (id INTEGER PRIMARY KEY, pw TEXT)" \
  ".import --csv $out/rows.csv t"
copy_sqlite() { cp "$out/base.db" "$out/copy.db"; }
floor=$(seconds copy_sqlite sqlite3 "$out/copy.db" "UPDATE t SET pw = upper(pw)")
report SQLite "UPDATE t SET pw = upper(pw)" "$floor" "$floor"
for b in "${batches[@]}"; do
  # shellcheck disable=SC2046
  s=$(seconds copy_sqlite "$qx" migrate --db "sqlite:$out/copy.db" --table t --column pw --from aes \
        --key-env BENCH_AES_KEY --to cbc --to-key-env BENCH_CBC_KEY --no-progress $(batch_option "$b"))
  report SQLite "migrate, batch $b" "$s" "$floor"
done
# --verify reads and classifies the migrated copy: the copy is left as it is.
migrated=("$qx" migrate --table t --column pw --from aes --key-env BENCH_AES_KEY --to cbc
          --to-key-env BENCH_CBC_KEY --no-progress)
"${migrated[@]}" --db "sqlite:$out/copy.db" >/dev/null
s=$(seconds true "${migrated[@]}" --db "sqlite:$out/copy.db" --verify)
report SQLite "migrate --verify" "$s" "$floor"

# Argon2id at the default parameters, 32 rows a core, with one worker and one
# per core: each batch, sized by time, is shared out among the workers.
head -n $((32 * $(nproc))) "$out/rows.csv" >"$out/argon2id.csv"
sqlite3 "$out/argon2id.db" "CREATE TABLE t (id INTEGER PRIMARY KEY, pw TEXT)" \
  ".import --csv $out/argon2id.csv t"
copy_argon2id() { cp "$out/argon2id.db" "$out/copy.db"; }
for j in 1 "$(nproc)"; do
  s=$(seconds copy_argon2id "$qx" migrate --db "sqlite:$out/copy.db" --table t --column pw --from aes \
        --key-env BENCH_AES_KEY --to argon2id --jobs "$j" --no-progress)
  awk -v j="$j" -v s="$s" -v n=$((32 * $(nproc))) \
    'BEGIN { printf "%-11s %-28s %8.2f %12d\n", "SQLite", "to argon2id, --jobs " j, s, n / s }'
done

# --- PostgreSQL ---------------------------------------------------------------
# Its reasons for failing go to stdout, which would be lost with set -e.
pg_private_start "$out/pg" >"$out/pg-start.log" || { cat "$out/pg-start.log"; exit 1; }
psql -X -q -c "CREATE TABLE base (id bigint PRIMARY KEY, pw text)" \
  -c "\\copy base FROM '$out/rows.csv' CSV"
copy_pg() {  # an identical copy t of the table, vacuumed, and no record
  psql -X -q -c "SET client_min_messages = warning" -c "DROP TABLE IF EXISTS t, qxencode_migrations" \
    -c "CREATE TABLE t (id bigint PRIMARY KEY, pw text)" \
    -c "INSERT INTO t SELECT * FROM base ORDER BY id" -c "VACUUM ANALYZE t" -c "CHECKPOINT"
}
floor=$(seconds copy_pg psql -X -q -c "UPDATE t SET pw = upper(pw)")
report PostgreSQL "UPDATE t SET pw = upper(pw)" "$floor" "$floor"
for b in "${batches[@]}"; do
  # shellcheck disable=SC2046
  s=$(seconds copy_pg "$qx" migrate --db postgresql:// --table t --column pw --from aes \
        --key-env BENCH_AES_KEY --to cbc --to-key-env BENCH_CBC_KEY --no-progress $(batch_option "$b"))
  report PostgreSQL "migrate, batch $b" "$s" "$floor"
done
"${migrated[@]}" --db postgresql:// >/dev/null
s=$(seconds true "${migrated[@]}" --db postgresql:// --verify)
report PostgreSQL "migrate --verify" "$s" "$floor"
pg_private_stop

# --- MariaDB ------------------------------------------------------------------
mariadb_private_start "$out/mariadb" >"$out/mariadb-start.log" || { cat "$out/mariadb-start.log"; exit 1; }
my=(mariadb --no-defaults "--socket=$MARIADB_PRIVATE_SOCKET" -u qx --local-infile=1)
"${my[@]}" -e "CREATE DATABASE qx_bench; CREATE TABLE qx_bench.base (id BIGINT PRIMARY KEY, pw TEXT)
  ENGINE = InnoDB; LOAD DATA LOCAL INFILE '$out/rows.csv' INTO TABLE qx_bench.base FIELDS TERMINATED BY ','"
copy_my() {  # an identical copy t of the table, analysed, and no record
  "${my[@]}" -D qx_bench -e "DROP TABLE IF EXISTS t, qxencode_migrations; CREATE TABLE t LIKE base;
    INSERT INTO t SELECT * FROM base ORDER BY id; ANALYZE TABLE t"
}
floor=$(seconds copy_my "${my[@]}" -D qx_bench -e "UPDATE t SET pw = UPPER(pw)")
report MariaDB "UPDATE t SET pw = UPPER(pw)" "$floor" "$floor"
for b in "${batches[@]}"; do
  # shellcheck disable=SC2046
  s=$(seconds copy_my "$qx" migrate --db "mysql://qx@/qx_bench?socket=$MARIADB_PRIVATE_SOCKET" \
        --table t --column pw --from aes --key-env BENCH_AES_KEY --to cbc --to-key-env BENCH_CBC_KEY \
        --no-progress $(batch_option "$b"))
  report MariaDB "migrate, batch $b" "$s" "$floor"
done
my_url="mysql://qx@/qx_bench?socket=$MARIADB_PRIVATE_SOCKET"
"${migrated[@]}" --db "$my_url" >/dev/null
s=$(seconds true "${migrated[@]}" --db "$my_url" --verify)
report MariaDB "migrate --verify" "$s" "$floor"
mariadb_private_stop
echo "load at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
