#!/usr/bin/env bash
# Every subcommand end to end: round trips, agreement between the operations
# that must agree, the Hs form and its key pair, value forms, terminators.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

export QX_DES=demo-des QX_AES=demo-aes-key QX_LET=demo-let QX_CBC=demo-cbc-key
declare -A key=([des]=QX_DES [aes]=QX_AES [letters]=QX_LET [cbc]=QX_CBC)
# keyed M [PREFIX]: the key options of method M (none for digest and base64,
# which take no key).
keyed() { [[ -n ${key[$1]:-} ]] && echo "--${2:-}key-env ${key[$1]}"; }
# Letters and digits only, so that the letter blocks give every one back.
printf 'hunter2\npassword123\nCorrectHorse9\nx\nAbcdefgh12345678XYZ\n' >plain

# encode and decrypt are inverse for every reversible method, by name and number.
number=1
for m in des digest aes base64 letters cbc; do
  # shellcheck disable=SC2046
  run 0 "$qx" encode --method $m $(keyed $m) <plain
  cp out "encoded.$m"
  # shellcheck disable=SC2046
  run 0 "$qx" encode --method $number $(keyed $m) <plain
  expect_same_file "method $m by number" "encoded.$m" out
  if [[ $m != digest ]]; then
    # shellcheck disable=SC2046
    run 0 "$qx" decrypt --method $m $(keyed $m) <"encoded.$m"
    expect_same_file "decrypt $m" plain out
  fi
  number=$((number + 1))
done
expect_eq "base64 text" "aHVudGVyMg==" "$(head -n 1 encoded.base64)"
expect_eq "digest as 32 hex digits" 5 "$(grep -cE '^[0-9a-f]{32}$' encoded.digest)"
expect_eq "des ciphertext as long as the plaintext" 14 "$(head -n 1 encoded.des | tr -d '\n' | wc -c)"

# encrypt is encode for the reversible methods; the text pair round trips,
# and its des and aes text is the Base64 of the raw ciphertext.
for m in des aes base64 letters; do
  # shellcheck disable=SC2046
  run 0 "$qx" encrypt --method $m $(keyed $m) <plain
  expect_same_file "encrypt $m" "encoded.$m" out
  # shellcheck disable=SC2046
  run 0 "$qx" encrypt-text --method $m $(keyed $m) <plain
  cp out "text.$m"
  # shellcheck disable=SC2046
  run 0 "$qx" decrypt-text --method $m $(keyed $m) <"text.$m"
  expect_same_file "decrypt-text $m" plain out
done
for m in des aes; do
  run 0 "$qx" encode --method $m --key-env "${key[$m]}" --format base64 <plain
  expect_same_file "encrypt-text $m is Base64 of the ciphertext" "text.$m" out
done
expect_same_file "encrypt-text base64" encoded.base64 text.base64

# Value forms of raw values: hex, Base64 and raw bytes (in CSV, where line
# breaks inside a value are quoted) all read back. A field that needed quotes
# keeps them when converted back.
for f in hex base64 raw; do
  run 0 "$qx" encode --method aes --key-env QX_AES --format $f --csv -c 1 <plain
  cp out "aes.$f.csv"
  run 0 "$qx" decrypt --method aes --key-env QX_AES --format $f --csv -c 1 <"aes.$f.csv"
  sed -E 's/^"(.*)"$/\1/' out >unquoted
  expect_same_file "aes in $f form" plain unquoted
done

# reencode through every method and key comes back to the plaintext, and a
# digest reached by re-encoding is the digest of the plaintext.
cp encoded.des chain
previous=des
for m in aes cbc letters base64 des; do
  # shellcheck disable=SC2046
  run 0 "$qx" reencode --from $previous --to $m $(keyed $previous) $(keyed $m to-) <chain
  cp out chain
  previous=$m
done
expect_same_file "re-encoded back to des" encoded.des chain
run 0 "$qx" reencode --from cbc --to digest --from-key-env QX_CBC <encoded.cbc
expect_same_file "re-encoded into the digest" encoded.digest out

# The Hs form: 24 digits of the plaintext, whatever method stored it; the
# built-in pair is the default, the caller's pair changes the form.
run 0 "$qx" hs --method base64 <encoded.base64
cp out hs.default
expect_eq "Hs forms of 24 digits" 5 "$(grep -cE '^[0-9]{24}$' hs.default)"
for m in des aes letters cbc; do
  run 0 "$qx" hs --method $m --key-env "${key[$m]}" <"encoded.$m"
  expect_same_file "Hs form from $m" hs.default out
done
# hs --plain reads the passwords themselves.
run 0 "$qx" hs --plain <plain
expect_same_file "Hs form from plaintexts" hs.default out
run 64 "$qx" hs --plain --method base64 <plain
expect_contains "--plain takes no method" "$err" "--plain reads plaintexts"
printf 'password123\npassword999\n' | "$qx" encode --method base64 >eight
run 0 "$qx" hs --method base64 <eight
expect_eq "only the first 8 characters count" 1 "$(sort -u out | wc -l)"
if [[ -n $settings ]]; then
  pair=$(sed -nE 's/^DefaultHsKey *= *(0x)?([0-9a-fA-F]+) +(0x)?([0-9a-fA-F]+).*/\2:\4/p' "$settings")
  swapped=${pair#*:}:${pair%%:*}
  export QX_HS=$pair QX_HS_SWAPPED=$swapped
  run 0 "$qx" hs --method base64 --hs-key-env QX_HS <encoded.base64
  expect_same_file "the built-in pair given explicitly" hs.default out
  printf '%s\n' "$swapped" >hs.key
  run 0 "$qx" hs --method base64 --hs-key-file hs.key <encoded.base64
  if cmp -s hs.default out; then fail "the words of the Hs pair exchanged give the same forms"; else ok; fi
  cp out hs.swapped
  run 0 "$qx" hs --method base64 --hs-key-env QX_HS_SWAPPED <encoded.base64
  expect_same_file "Hs key pair from a file and from a variable" hs.swapped out
else
  fail "no settings file given: the Hs key pair is not checked"
fi

# Keys from a file lose their trailing newline only.
printf 'demo-des\n' >des.key
run 0 "$qx" encode --method des --key-file des.key <plain
expect_same_file "key file and variable" encoded.des out

# Line terminators are kept, a last line without one included.
printf 'a1\r\nb2\nc3' >terminated
run 0 "$qx" encode --method base64 <terminated
printf 'YTE=\r\nYjI=\nYzM=' >expected.terminated
expect_same_file "terminators kept" expected.terminated out

# Help for every subcommand, and the method list.
for c in encode decrypt encrypt encrypt-text decrypt-text reencode hs methods; do
  run 0 "$qx" $c --help
  expect_contains "$c --help" "$out" "Usage: qxencode $c"
done
run 0 "$qx" --help
expect_contains "--help lists the subcommands" "$out" "reencode"
run 0 "$qx" --version
version=$(head -n 1 "$root/VERSION")
[[ -n $version ]] || fail "no version in $root/VERSION"
expect_eq "--version is the project's" "qxencode $version" "$out"
run 0 "$qx" methods
expect_eq "six methods listed" 6 "$(grep -cE '^(des|digest|aes|base64|letters|cbc) +[1-6] ' out)"

finish
