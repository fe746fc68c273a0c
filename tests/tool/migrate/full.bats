#!/usr/bin/env bats
# A table of ROWS rows (default 100 000) with one column stored by each source
# method (NULLs and empty values among them; the other columns with quotes,
# line breaks and non-ASCII text), each migrated to another form so that
# every source method, every target form and every format is covered, one of
# them --into another column. Afterwards every value is what a host calling
# QXEncode on the original password gets, every other column is byte for
# byte what it was, and a second run of each command converts nothing.

load "${BATS_TEST_DIRNAME}/../../support/bats/common"
# shellcheck source=db_lib.sh
source "$BATS_TEST_DIRNAME/db_lib.sh"
rows=${QX_MIGRATE_ROWS:-100000}

# column, then the options of its migration
migrations=(
  "c_des --from des --key-env K_DES --to aes --to-key-env K_AES2 --to-format base64"
  "c_aes --from aes --key-env K_AES --format raw --to base64 --to-format hex --into c_new"
  "c_aes --from aes --key-env K_AES --format raw --to des --to-key-env K_DES2"
  "c_b64 --from base64 --to digest --jobs 3"
  "c_let --from letters --key-env K_LET --to cbc --to-key-env K_CBC2 --batch 777"
  "c_cbc --from cbc --key-env K_CBC --to letters --to-key-env K_LET2 --jobs 1"
)

setup_file() {
  migrate_setup
  "${fixture[@]}" make "$BATS_FILE_TMPDIR" "$rows" || fail "fixture"
  encode 1 K_DES <text.txt >des.hex
  encode 3 K_AES <text.txt >aes.hex
  encode 4 K_NONE <text.txt >b64.txt
  encode 5 K_LET <alnum.txt >let.txt
  encode 6 K_CBC <alnum.txt >cbc.txt
  db_new full
  "${fixture[@]}" load "$url" accounts "$rows" c_des:text:des.hex:hex c_aes:blob:aes.hex:raw \
    c_b64:text:b64.txt:text c_let:text:let.txt:text c_cbc:text:cbc.txt:text \
    c_new@c_aes:text:let.txt:text || fail "load"
}
setup() {
  migrate_setup
  db_use full
}

# each_migration SAID: runs each of the migrations, which says SAID.
each_migration() {
  local m column options
  for m in "${migrations[@]}"; do
    read -r column options <<<"$m"
    echo "migration: $m"
    # shellcheck disable=SC2086
    run -0 --separate-stderr "$qx" migrate --db "$url" --table accounts --column "$column" $options
    assert_output --partial "$1"
  done
}

@test "every source method to another form: each value a host's, every other column unchanged" {
  each_migration "converted"
  encode 3 K_AES2 <text.txt >want.des
  encode 4 K_NONE <text.txt >want.new
  encode 1 K_DES2 <text.txt >want.aes
  encode 2 K_NONE <text.txt >want.b64
  encode 6 K_CBC2 <alnum.txt >want.let
  encode 5 K_LET2 <alnum.txt >want.cbc
  run -0 "${fixture[@]}" check "$url" accounts "$rows" c_des:want.des:base64 \
    c_new@c_aes:want.new:text c_aes:want.aes:raw c_b64:want.b64:hex c_let:want.let:text \
    c_cbc:want.cbc:text
}

@test "after those migrations, a second run of each changes nothing; --status shows six done" {
  local before
  before=$(db_hash)
  each_migration "already migrated"
  assert_equal "$(db_hash)" "$before"
  run -0 --separate-stderr "$qx" migrate --db "$url" --status
  assert_equal "$(grep -c ' done ' <<<"$output")" 6
}

@test "after those migrations, old values put back anywhere in the table are found: the re-run and --verify count them" {
  # Past the first read of the closing check (50 000 rows a read).
  local ids=(7 $((rows / 2 + 1)) "$rows") id
  for id in "${ids[@]}"; do
    db_sql "UPDATE accounts SET c_cbc = '$(line cbc.txt "$id")' WHERE id = $id"
  done
  local cbc=(--table accounts --column c_cbc --from cbc --key-env K_CBC --to letters --to-key-env K_LET2)
  run -1 --separate-stderr "$qx" migrate --db "$url" "${cbc[@]}"
  assert_output --partial ", but 3 rows are in the old form: run with --catch-up"
  run -1 --separate-stderr "$qx" migrate --db "$url" "${cbc[@]}" --verify
  assert_line "accounts.c_cbc: old, by id: ${ids[0]}, ${ids[1]}, ${ids[2]}"
}
