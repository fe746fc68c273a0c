#!/usr/bin/env bash
# verify: a table per stored form with rows that match, rows that do not
# (another password, a key that differs, a value not in its form) and absent
# values; what is printed (rows and ids, never a value) and the exit status.
# Argon2id strings come from two independent implementations: Python's
# argon2 module and the argon2 command.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

export QX_DES=demo-des QX_AES=demo-aes-key QX_LET=demo-let QX_CBC=demo-cbc-key QX_OTHER=other-key
export QX_HS=0x1234:abcd
declare -A key=([des]=QX_DES [aes]=QX_AES [letters]=QX_LET [cbc]=QX_CBC)
python=/usr/bin/python3
"$python" -c 'import argon2' || fail "python3-argon2 is missing"
command -v argon2 >/dev/null || fail "the argon2 command (package argon2) is missing"

# stored METHOD PASSWORD: the stored form of one password.
stored() {
  local m=$1 pw=$2
  case $m in
    hs) printf '%s\n' "$pw" | "$qx" encode --method base64 | "$qx" hs --method base64 ;;
    hs-keyed)
      printf '%s\n' "$pw" | "$qx" encode --method base64 | "$qx" hs --method base64 --hs-key-env QX_HS ;;
    argon2id)
      "$python" -c 'import sys, argon2
print(argon2.PasswordHasher(time_cost=1, memory_cost=64, parallelism=int(sys.argv[2])).hash(sys.argv[1]))' "$pw" 1 ;;
    argon2id-p4)
      "$python" -c 'import sys, argon2
print(argon2.PasswordHasher(time_cost=2, memory_cost=128, parallelism=4).hash(sys.argv[1]))' "$pw" ;;
    argon2id-cli) printf '%s' "$pw" | argon2 somesalt-$RANDOM -id -t 1 -k 64 -p 1 -e ;;
    digest | base64) printf '%s\n' "$pw" | "$qx" encode --method "$m" ;;
    *) printf '%s\n' "$pw" | "$qx" encode --method "$m" --key-env "${key[$m]}" ;;
  esac
}

# Stored values in quotes: an Argon2id string holds commas. Rows: two that
# match (one of them a quoted password with a comma, but for letters), one with
# another password's form, an empty stored value (absent), a row without the
# stored column (not matched), a blank line (not a row), one more match.
forms=(des digest aes base64 letters cbc hs hs-keyed argon2id argon2id-p4 argon2id-cli)
for f in "${forms[@]}"; do
  m=${f%%-*}
  bob="pa,ss"
  [[ $m == letters ]] && bob=PaSs77  # letters keeps only letters and digits
  {
    echo "id,password,stored"
    echo "alice,Hunter2,\"$(stored "$f" Hunter2)\""
    echo "bob,\"$bob\",\"$(stored "$f" "$bob")\""
    echo "carol,Secret9,\"$(stored "$f" Other9)\""
    echo "dave,Secret9,"
    echo "erin,Secret9"
    echo
    echo "frank,abc123,\"$(stored "$f" abc123)\""
  } >"table.$f"
  options=(--method "$m" --csv --password-column 2 --stored-column 3 --header --id-column 1)
  [[ -n ${key[$m]:-} ]] && options+=(--key-env "${key[$m]}")
  [[ $f == hs-keyed ]] && options+=(--hs-key-env QX_HS)
  run 1 "$qx" verify "${options[@]}" --input "table.$f"
  expect_eq "$f: the mismatches by row and id, then the counts" \
    "$(printf 'row 4 (line 4), id carol: does not match\nrow 6 (line 6), id erin: the row has 2 fields, no stored column 3\n3 matched, 2 did not match, 1 absent')" "$out"
  for secret in Hunter2 Secret9 Other9 pa,ss; do
    if [[ $out$err == *"$secret"* ]]; then fail "$f: a password is shown"; else ok; fi
  done
  stored_value=$(sed -n 2p "table.$f" | cut -d'"' -f2)
  if [[ $out == *"$stored_value"* ]]; then fail "$f: a stored value is shown"; else ok; fi
  # Without the rows that do not match: every present row matches.
  grep -v -e '^carol,' -e '^erin,' "table.$f" >"good.$f"
  run 0 "$qx" verify "${options[@]}" --jobs 3 --input "good.$f"
  expect_eq "$f: all present rows match" "3 matched, 0 did not match, 1 absent" "$out"
done

# Another key, or the built-in Hs pair for a keyed Hs store: nothing matches.
for m in des aes letters cbc; do
  run 1 "$qx" verify --method $m --key-env QX_OTHER --csv --password-column 2 --stored-column 3 \
    --header --input "good.$m"
  expect_eq "$m under another key" "0 matched, 3 did not match, 1 absent" "$(tail -n 1 out)"
done
run 1 "$qx" verify --method hs --csv --password-column 2 --stored-column 3 --header \
  --input good.hs-keyed
expect_eq "keyed Hs store, built-in pair" "0 matched, 3 did not match, 1 absent" "$(tail -n 1 out)"

# Values not in their form do not match, and say why; rows without the
# password column are named. A tab-delimited table, raw values in Base64.
printf '1\tHunter2\t%s\n2\tHunter2\tnot-base64!\n3\tHunter2\t%s\n4\n5\tHunter2\t%s\n' \
  "$(stored aes Hunter2 | "$qx" decrypt --method aes --key-env QX_AES | "$qx" encode --method aes --key-env QX_AES --format base64)" \
  "\$argon2id\$v=19\$m=64,t=1,p=1\$bad" "$(stored aes Hunter2)" >odd.tsv
run 1 "$qx" verify --method aes --key-env QX_AES --csv --delimiter tab --format base64 \
  --password-column 2 --stored-column 3 --input odd.tsv
expect_contains "not Base64" "$out" "row 2 (line 2): not a Base64 value"
expect_contains "hex read as Base64" "$out" "row 5 (line 5): not a Base64 value"
expect_contains "a row of one field" "$out" "row 4 (line 4): the row has 1 field, no stored column 3"
expect_eq "counts" "1 matched, 4 did not match, 0 absent" "$(tail -n 1 out)"
run 1 "$qx" verify --method argon2id --csv --delimiter tab --password-column 2 --stored-column 3 \
  --input odd.tsv
expect_contains "not an Argon2id string" "$out" "row 1 (line 1): not an Argon2id string"
printf '%s,Hunter2\n%s\n' "$(stored base64 Hunter2)" "$(stored base64 Hunter2)" >short.csv
run 1 "$qx" verify --method base64 --csv --password-column 2 --stored-column 1 --input short.csv
expect_eq "a row without the password column" \
  "$(printf 'row 2 (line 2): the row has 1 field, no password column 2\n1 matched, 1 did not match, 0 absent')" "$out"
# A stored column beyond the table checks nothing: every row fails.
run 1 "$qx" verify --method base64 --csv --password-column 2 --stored-column 3 --input short.csv
expect_eq "a stored column the table lacks" \
  "$(printf 'row 1 (line 1): the row has 2 fields, no stored column 3\nrow 2 (line 2): the row has 1 field, no stored column 3\n0 matched, 2 did not match, 0 absent')" "$out"

# A migrated column checked against the old one in the same table: the old
# column decrypted on the way in, never written to a file.
{
  echo "id,old,new"
  for pw in Hunter2 abc123 Secret9; do
    echo "u-$pw,$(stored aes "$pw"),\"$(stored argon2id "$pw")\""
  done
} >migrated.csv
"$qx" decrypt --method aes --key-env QX_AES --csv --column 2 --header <migrated.csv |
  "$qx" verify --method argon2id --csv --password-column 2 --stored-column 3 --header >out 2>err
expect_eq "old against new: exit 0" 0 "${PIPESTATUS[1]}"
expect_eq "old against new" "3 matched, 0 did not match, 0 absent" "$(cat out)"

# Usage errors: exit 64, nothing checked.
base=(--csv --password-column 2 --stored-column 3 --input good.des)
run 64 "$qx" verify --method des "${base[@]}"
expect_contains "a key is needed" "$err" "method des needs a key"
run 64 "$qx" verify --method des --key not-this-key "${base[@]}"
expect_contains "a key on the command line" "$err" "--key is refused"
if [[ $err == *not-this-key* ]]; then fail "the refused key is echoed"; else ok; fi
run 64 "$qx" verify --method hs --hs-key 1:2 "${base[@]}"
expect_contains "an Hs key on the command line" "$err" "--hs-key is refused"
run 64 "$qx" verify --method base64 --key-env QX_DES "${base[@]}"
expect_contains "base64 takes no key" "$err" "takes no key"
run 64 "$qx" verify --method argon2 "${base[@]}"
expect_contains "unknown method" "$err" "--method: not a method"
run 64 "$qx" verify --method base64 --password-column 2 --stored-column 3 --input good.des
expect_contains "--csv is required" "$err" "give --csv"
run 64 "$qx" verify --method base64 --csv --password-column 2 --stored-column 2 --input good.des
expect_contains "one column for both" "$err" "the same column"
run 64 "$qx" verify --method base64 --csv --password-column 0 --stored-column 2 --input good.des
expect_contains "columns from 1" "$err" "--password-column takes a whole number from 1"
run 64 "$qx" verify --method base64 --csv --password-column -1 --stored-column 2 --input good.des
expect_contains "no negative column" "$err" "--password-column takes a whole number from 1"
# A missing input or key file, and malformed CSV, fail with 1.
run 1 "$qx" verify --method base64 --csv --password-column 1 --stored-column 2 --input missing.csv
expect_contains "missing input" "$err" "--input: cannot open the file"
if [[ $err == *missing.csv* ]]; then fail "the path is echoed"; else ok; fi
printf 'a,"b\n' >bad.csv
run 1 "$qx" verify --method base64 --csv --password-column 1 --stored-column 2 --input bad.csv
finish
