#!/usr/bin/env bats
# Every subcommand end to end: round trips, agreement between the operations
# that must agree, the Hs form and its key pair, value forms, terminators.

load "${BATS_TEST_DIRNAME}/../support/bats/common"
# shellcheck source=tool.bash
source "${BATS_TEST_DIRNAME}/tool.bash"

methods=(des digest aes base64 letters cbc)

# Letters and digits only, so that the letter blocks give every one back;
# each method's values of them, and their Hs forms.
setup_file() {
  cd "$BATS_FILE_TMPDIR" || return
  printf 'hunter2\npassword123\nCorrectHorse9\nx\nAbcdefgh12345678XYZ\n' >plain
  local m
  for m in "${methods[@]}"; do
    with_key "$m"
    "$qx" encode --method "$m" "${keyed[@]}" <plain >"encoded.$m"
  done
  "$qx" hs --method base64 <encoded.base64 >hs.default
}

setup() {
  cd "$BATS_TEST_TMPDIR" || return
  fixture=$BATS_FILE_TMPDIR
  cp "$fixture"/plain "$fixture"/encoded.* "$fixture"/hs.default .
}

@test "a method by number gives what it gives by name" {
  local m number=1
  for m in "${methods[@]}"; do
    echo "method $m is $number"
    with_key "$m"
    run_out 0 "$qx" encode --method $number "${keyed[@]}" <plain
    cmp "encoded.$m" out
    number=$((number + 1))
  done
}

@test "decrypt gives back what encode stored, for every reversible method" {
  local m
  for m in des aes base64 letters cbc; do
    echo "method $m"
    with_key "$m"
    run_out 0 "$qx" decrypt --method $m "${keyed[@]}" <"encoded.$m"
    cmp plain out
  done
}

@test "base64, digest and des values have their forms" {
  assert_equal "$(head -n 1 encoded.base64)" "aHVudGVyMg=="
  assert_equal "$(grep -cE '^[0-9a-f]{32}$' encoded.digest)" 5
  # des ciphertext as long as the plaintext, in hex
  assert_equal "$(head -n 1 encoded.des | tr -d '\n' | wc -c)" 14
}

@test "encrypt is encode for des, aes, base64 and letters" {
  local m
  for m in des aes base64 letters; do
    echo "method $m"
    with_key "$m"
    run_out 0 "$qx" encrypt --method $m "${keyed[@]}" <plain
    cmp "encoded.$m" out
  done
}

@test "decrypt-text gives back what encrypt-text wrote" {
  local m
  for m in des aes base64 letters; do
    echo "method $m"
    with_key "$m"
    run_out 0 "$qx" encrypt-text --method $m "${keyed[@]}" <plain
    cp out text
    run_out 0 "$qx" decrypt-text --method $m "${keyed[@]}" <text
    cmp plain out
  done
}

@test "encrypt-text of des and aes is the Base64 of the ciphertext, of base64 its encode" {
  local m
  for m in des aes; do
    echo "method $m"
    run_out 0 "$qx" encrypt-text --method $m --key-env "${key[$m]}" <plain
    cp out text
    run_out 0 "$qx" encode --method $m --key-env "${key[$m]}" --format base64 <plain
    cmp text out
  done
  run_out 0 "$qx" encrypt-text --method base64 <plain
  cmp encoded.base64 out
}

@test "aes values in hex, Base64 and raw form (quoted in CSV) read back" {
  local f
  for f in hex base64 raw; do
    echo "form $f"
    run_out 0 "$qx" encode --method aes --key-env QX_AES --format $f --csv -c 1 <plain
    cp out "aes.$f.csv"
    run_out 0 "$qx" decrypt --method aes --key-env QX_AES --format $f --csv -c 1 <"aes.$f.csv"
    # A field that needed quotes keeps them when converted back.
    sed -E 's/^"(.*)"$/\1/' out >unquoted
    cmp plain unquoted
  done
}

@test "reencode through every method and key comes back to the same des values" {
  cp encoded.des chain
  local m previous=des
  for m in aes cbc letters base64 des; do
    echo "from $previous to $m"
    with_key "$previous"
    local from=("${keyed[@]}")
    with_key "$m" to-
    run_out 0 "$qx" reencode --from $previous --to $m "${from[@]}" "${keyed[@]}" <chain
    cp out chain
    previous=$m
  done
  cmp encoded.des chain
}

@test "a digest reached by re-encoding is the digest of the plaintext" {
  run_out 0 "$qx" reencode --from cbc --to digest --from-key-env QX_CBC <encoded.cbc
  cmp encoded.digest out
}

@test "the Hs form is 24 digits of the plaintext, whatever method stored it" {
  assert_equal "$(grep -cE '^[0-9]{24}$' hs.default)" 5
  local m
  for m in des aes letters cbc; do
    echo "method $m"
    run_out 0 "$qx" hs --method $m --key-env "${key[$m]}" <"encoded.$m"
    cmp hs.default out
  done
}

@test "hs --plain reads the passwords themselves, and takes no method" {
  run_out 0 "$qx" hs --plain <plain
  cmp hs.default out
  run_out 64 "$qx" hs --plain --method base64 <plain
  assert_stderr --partial "--plain reads plaintexts"
}

@test "only the first 8 characters of a password count in its Hs form" {
  printf 'password123\npassword999\n' | "$qx" encode --method base64 >eight
  run_out 0 "$qx" hs --method base64 <eight
  assert_equal "$(sort -u out | wc -l)" 1
}

# The built-in pair of the settings file, its words in order and exchanged.
hs_pairs() {
  [[ -n $settings ]] || { echo "no settings file given"; return 1; }
  pair=$(sed -nE 's/^DefaultHsKey *= *(0x)?([0-9a-fA-F]+) +(0x)?([0-9a-fA-F]+).*/\2:\4/p' "$settings")
  [[ $pair == *:* ]] || { echo "no DefaultHsKey in $settings"; return 1; }
  export QX_HS=$pair QX_HS_SWAPPED=${pair#*:}:${pair%%:*}
}

@test "the built-in Hs pair given explicitly gives the default forms" {
  hs_pairs
  run_out 0 "$qx" hs --method base64 --hs-key-env QX_HS <encoded.base64
  cmp hs.default out
}

@test "an Hs pair with its words exchanged changes the forms, from a file as from a variable" {
  hs_pairs
  printf '%s\n' "$QX_HS_SWAPPED" >hs.key
  run_out 0 "$qx" hs --method base64 --hs-key-file hs.key <encoded.base64
  run ! cmp -s hs.default out
  cp out hs.swapped
  run_out 0 "$qx" hs --method base64 --hs-key-env QX_HS_SWAPPED <encoded.base64
  cmp hs.swapped out
}

@test "a key file loses its trailing newline" {
  printf 'demo-des\n' >des.key
  run_out 0 "$qx" encode --method des --key-file des.key <plain
  cmp encoded.des out
}

@test "line terminators are kept, a last line without one included" {
  printf 'a1\r\nb2\nc3' >terminated
  run_out 0 "$qx" encode --method base64 <terminated
  printf 'YTE=\r\nYjI=\nYzM=' >expected
  cmp expected out
}

@test "every subcommand has --help, and --help lists them" {
  local c
  for c in encode decrypt encrypt encrypt-text decrypt-text reencode hs methods; do
    run_out 0 "$qx" $c --help
    assert_output --partial "Usage: qxencode $c"
  done
  run_out 0 "$qx" --help
  assert_output --partial "reencode"
}

@test "--version is the project's" {
  local version
  version=$(head -n 1 "$BATS_TEST_DIRNAME/../../VERSION")
  [[ -n $version ]]
  run_out 0 "$qx" --version
  assert_output "qxencode $version"
}

@test "methods lists the six methods with their numbers" {
  run_out 0 "$qx" methods
  assert_equal "$(grep -cE '^(des|digest|aes|base64|letters|cbc) +[1-6] ' out)" 6
}
