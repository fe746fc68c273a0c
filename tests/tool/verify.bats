#!/usr/bin/env bats
# verify: a table per stored form with rows that match, rows that do not
# (another password, a key that differs, a value not in its form) and absent
# values; what is printed (rows and ids, never a value) and the exit status.
# Argon2id strings come from two independent implementations: Python's
# argon2 module and the argon2 command.

load "${BATS_TEST_DIRNAME}/../support/bats/common"
# shellcheck source=tool.bash
source "${BATS_TEST_DIRNAME}/tool.bash"

export QX_OTHER=other-key QX_HS=0x1234:abcd

# stored FORM PASSWORD: the stored form of one password.
stored() {
  local f=$1 pw=$2
  case $f in
    hs) printf '%s\n' "$pw" | "$qx" encode --method base64 | "$qx" hs --method base64 ;;
    hs-keyed)
      printf '%s\n' "$pw" | "$qx" encode --method base64 | "$qx" hs --method base64 --hs-key-env QX_HS ;;
    argon2id)
      "$python" -c 'import sys, argon2
print(argon2.PasswordHasher(time_cost=1, memory_cost=64, parallelism=1).hash(sys.argv[1]))' "$pw" ;;
    argon2id-p4)
      "$python" -c 'import sys, argon2
print(argon2.PasswordHasher(time_cost=2, memory_cost=128, parallelism=4).hash(sys.argv[1]))' "$pw" ;;
    argon2id-cli) printf '%s' "$pw" | argon2 "somesalt-$RANDOM" -id -t 1 -k 64 -p 1 -e ;;
    digest | base64) printf '%s\n' "$pw" | "$qx" encode --method "$f" ;;
    *) printf '%s\n' "$pw" | "$qx" encode --method "$f" --key-env "${key[$f]}" ;;
  esac
}

forms=(des digest aes base64 letters cbc hs hs-keyed argon2id argon2id-p4 argon2id-cli)

# A table a form, its stored values in quotes (an Argon2id string holds
# commas). Rows: two that match (one of them a quoted password with a comma,
# but for letters), one with another password's form, an empty stored value
# (absent), a row without the stored column (not matched), a blank line (not
# a row), one more match. good.FORM is the table without the rows that do
# not match.
setup_file() {
  "$python" -c 'import argon2' || { echo "python3-argon2 is missing"; return 1; }
  command -v argon2 >/dev/null || { echo "the argon2 command (package argon2) is missing"; return 1; }
  cd "$BATS_FILE_TMPDIR" || return
  local f bob
  for f in "${forms[@]}"; do
    bob="pa,ss"
    [[ $f == letters ]] && bob=PaSs77 # letters keeps only letters and digits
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
    grep -v -e '^carol,' -e '^erin,' "table.$f" >"good.$f"
  done
}

setup() {
  cd "$BATS_FILE_TMPDIR" || return
}

# verify_form FORM: the mismatches by row and id, then the counts, no
# password or stored value shown; every present row of good.FORM matches.
verify_form() {
  local f=$1 m=${1%%-*}
  local options=(--method "$m" --csv --password-column 2 --stored-column 3 --header --id-column 1)
  [[ -n ${key[$m]:-} ]] && options+=(--key-env "${key[$m]}")
  [[ $f == hs-keyed ]] && options+=(--hs-key-env QX_HS)
  run -1 --separate-stderr "$qx" verify "${options[@]}" --input "table.$f"
  assert_output "$(printf 'row 4 (line 4), id carol: does not match\nrow 6 (line 6), id erin: the row has 2 fields, no stored column 3\n3 matched, 2 did not match, 1 absent')"
  local secret
  for secret in Hunter2 Secret9 Other9 pa,ss "$(sed -n 2p "table.$f" | cut -d'"' -f2)"; do
    refute_output --partial "$secret"
    refute_stderr --partial "$secret"
  done
  run -0 --separate-stderr "$qx" verify "${options[@]}" --jobs 3 --input "good.$f"
  assert_output "3 matched, 0 did not match, 1 absent"
}

@test "a table of des: mismatches named by row and id, no value shown, the others match" { verify_form des; }
@test "a table of digest: mismatches named by row and id, no value shown, the others match" { verify_form digest; }
@test "a table of aes: mismatches named by row and id, no value shown, the others match" { verify_form aes; }
@test "a table of base64: mismatches named by row and id, no value shown, the others match" { verify_form base64; }
@test "a table of letters: mismatches named by row and id, no value shown, the others match" { verify_form letters; }
@test "a table of cbc: mismatches named by row and id, no value shown, the others match" { verify_form cbc; }
@test "a table of hs: mismatches named by row and id, no value shown, the others match" { verify_form hs; }
@test "a table of hs, under a pair of the caller's: mismatches named by row and id, no value shown, the others match" { verify_form hs-keyed; }
@test "a table of argon2id strings of Python's argon2: mismatches named by row and id, no value shown, the others match" { verify_form argon2id; }
@test "a table of argon2id strings of Python's argon2 with 4 lanes: mismatches named by row and id, no value shown, the others match" { verify_form argon2id-p4; }
@test "a table of argon2id strings of the argon2 command: mismatches named by row and id, no value shown, the others match" { verify_form argon2id-cli; }

@test "under another key nothing matches" {
  local m
  for m in des aes letters cbc; do
    echo "method $m"
    run -1 "$qx" verify --method $m --key-env QX_OTHER --csv --password-column 2 --stored-column 3 \
      --header --input "good.$m"
    assert_line --index -1 "0 matched, 3 did not match, 1 absent"
  done
}

@test "a store of Hs forms under a pair of the caller's matches nothing under the built-in pair" {
  run -1 "$qx" verify --method hs --csv --password-column 2 --stored-column 3 --header \
    --input good.hs-keyed
  assert_line --index -1 "0 matched, 3 did not match, 1 absent"
}

@test "values not in their form do not match and say why, in a tab-delimited table" {
  cd "$BATS_TEST_TMPDIR" || return
  # Raw values in Base64: the first row's is, the last row's is hex.
  printf '1\tHunter2\t%s\n2\tHunter2\tnot-base64!\n3\tHunter2\t%s\n4\n5\tHunter2\t%s\n' \
    "$(stored aes Hunter2 | "$qx" decrypt --method aes --key-env QX_AES | "$qx" encode --method aes --key-env QX_AES --format base64)" \
    "\$argon2id\$v=19\$m=64,t=1,p=1\$bad" "$(stored aes Hunter2)" >odd.tsv
  run -1 "$qx" verify --method aes --key-env QX_AES --csv --delimiter tab --format base64 \
    --password-column 2 --stored-column 3 --input odd.tsv
  assert_line --partial "row 2 (line 2): not a Base64 value"
  assert_line --partial "row 5 (line 5): not a Base64 value"
  assert_line --partial "row 4 (line 4): the row has 1 field, no stored column 3"
  assert_line --index -1 "1 matched, 4 did not match, 0 absent"
  run -1 "$qx" verify --method argon2id --csv --delimiter tab --password-column 2 --stored-column 3 \
    --input odd.tsv
  assert_line --partial "row 1 (line 1): not an Argon2id string"
}

@test "a row without the password column is named" {
  cd "$BATS_TEST_TMPDIR" || return
  printf '%s,Hunter2\n%s\n' "$(stored base64 Hunter2)" "$(stored base64 Hunter2)" >short.csv
  run -1 "$qx" verify --method base64 --csv --password-column 2 --stored-column 1 --input short.csv
  assert_output "$(printf 'row 2 (line 2): the row has 1 field, no password column 2\n1 matched, 1 did not match, 0 absent')"
}

@test "a stored column the table lacks checks nothing: every row fails" {
  cd "$BATS_TEST_TMPDIR" || return
  printf '%s,Hunter2\n%s\n' "$(stored base64 Hunter2)" "$(stored base64 Hunter2)" >short.csv
  run -1 "$qx" verify --method base64 --csv --password-column 2 --stored-column 3 --input short.csv
  assert_output "$(printf 'row 1 (line 1): the row has 2 fields, no stored column 3\nrow 2 (line 2): the row has 1 field, no stored column 3\n0 matched, 2 did not match, 0 absent')"
}

@test "a migrated column checked against the old one, decrypted on the way in" {
  cd "$BATS_TEST_TMPDIR" || return
  local pw
  {
    echo "id,old,new"
    for pw in Hunter2 abc123 Secret9; do
      echo "u-$pw,$(stored aes "$pw"),\"$(stored argon2id "$pw")\""
    done
  } >migrated.csv
  "$qx" decrypt --method aes --key-env QX_AES --csv --column 2 --header <migrated.csv |
    "$qx" verify --method argon2id --csv --password-column 2 --stored-column 3 --header >out
  assert_equal "${PIPESTATUS[*]}" "0 0"
  assert_equal "$(cat out)" "3 matched, 0 did not match, 0 absent"
}

@test "usage errors exit 64 and name what is wrong" {
  local base="--csv --password-column 2 --stored-column 3 --input good.des"
  local rows=(
    "verify --method des $base;method des needs a key"
    "verify --method des --key not-this-key $base;--key is refused"
    "verify --method hs --hs-key 1:2 $base;--hs-key is refused"
    "verify --method base64 --key-env QX_DES $base;takes no key"
    "verify --method argon2 $base;--method: not a method"
    "verify --method base64 --password-column 2 --stored-column 3 --input good.des;give --csv"
    "verify --method base64 --csv --password-column 2 --stored-column 2 --input good.des;the same column"
    "verify --method base64 --csv --password-column 0 --stored-column 2 --input good.des;--password-column takes a whole number from 1"
    "verify --method base64 --csv --password-column -1 --stored-column 2 --input good.des;--password-column takes a whole number from 1"
  )
  local row
  for row in "${rows[@]}"; do
    refused 64 "$row"
    refute_stderr --partial not-this-key
  done
}

@test "a missing input fails with 1, its path not shown" {
  run -1 --separate-stderr "$qx" verify --method base64 --csv --password-column 1 --stored-column 2 \
    --input missing.csv
  assert_stderr --partial "--input: cannot open the file"
  refute_stderr --partial missing.csv
}

@test "malformed CSV fails with 1" {
  cd "$BATS_TEST_TMPDIR" || return
  printf 'a,"b\n' >bad.csv
  run -1 --separate-stderr "$qx" verify --method base64 --csv --password-column 1 --stored-column 2 \
    --input bad.csv
  assert_stderr --partial "not valid CSV"
}
