#!/usr/bin/env bash
# The main job: installs what is missing, builds qxencode (Release) and runs
# it on the sample in tools/sample/, on the default settings: the passwords
# through every method and back, a re-encoding to a new method and key, the
# Hs form, a CSV table migrated in place, a SQLite table migrated where it
# lives (qxencode migrate), and at the end that table moved to Argon2id and
# the sample passwords verified against it.
#
#   bash tools/run-sample.sh
#
# The keys are made-up demo keys, handed over in environment variables as
# keys always are (never on the command line).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${QX_SAMPLE_BUILD:-$root/build-sample}
sample=$root/tools/sample

# --- packages -------------------------------------------------------------
packages=(cmake ninja-build g++ pkg-config libcli11-dev libcsv-dev libsqlite3-dev libpq-dev sqlite3
          libsodium-dev bsdextrautils)  # the last: column
bash "$root/tools/ensure-packages.sh" "${packages[@]}"

# --- build ----------------------------------------------------------------
echo "== building qxencode in $build"
mkdir -p "$build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQXENCODE_BUILD_TESTS=OFF \
  -DQXENCODE_BUILD_TOOLS=ON >"$build/configure.log" 2>&1 ||
  { cat "$build/configure.log"; exit 1; }
cmake --build "$build" -j "$(nproc)" --target qxencode >"$build/build.log" 2>&1 ||
  { tail -n 40 "$build/build.log"; exit 1; }
qx=$build/tools/qxencode
[[ -x $qx ]] || { echo "qxencode was not built (see $build/configure.log)"; exit 1; }

# --- the sample -----------------------------------------------------------
export DEMO_DES_KEY=demo-des DEMO_AES_KEY=demo-aes-key-for-the-sample
export DEMO_LETTERS_KEY=demokey DEMO_CBC_KEY=demo-cbc-key DEMO_NEW_KEY=demo-new-cbc-key
declare -A key=([des]=DEMO_DES_KEY [digest]=DEMO_DES_KEY [aes]=DEMO_AES_KEY
                [base64]=DEMO_DES_KEY [letters]=DEMO_LETTERS_KEY [cbc]=DEMO_CBC_KEY)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passwords=$sample/passwords.txt
problems=0

show() {  # show TITLE FILE...: the files side by side
  local title=$1
  shift
  echo
  echo "-- $title"
  paste "$@" | column -t -s $'\t'
}

echo
echo "== qxencode on $(wc -l <"$passwords") sample passwords ($passwords)"
for m in des digest aes base64 letters cbc; do
  printf '%s\n' "password" >"$work/h1"
  printf '%s\n' "stored ($m)" >"$work/h2"
  printf '%s\n' "decrypted" >"$work/h3"
  cat "$passwords" >>"$work/h1"
  "$qx" encode --method "$m" --key-env "${key[$m]}" <"$passwords" | tee "$work/$m" >>"$work/h2"
  if [[ $m == digest ]]; then
    # One-way: the tool says so and exits with 1.
    if "$qx" decrypt --method digest <"$work/$m" >/dev/null 2>"$work/why"; then
      echo "digest decoded?"; problems=$((problems + 1))
    fi
    show "encode --method $m; decrypt refuses it" "$work/h1" "$work/h2"
    sed 's/^/  /' "$work/why" | head -n 1
    continue
  fi
  "$qx" decrypt --method "$m" --key-env "${key[$m]}" <"$work/$m" >"$work/back"
  cmp -s "$work/back" "$passwords" || { echo "$m: round trip differs"; problems=$((problems + 1)); }
  cat "$work/back" >>"$work/h3"
  show "encode --method $m, then decrypt" "$work/h1" "$work/h2" "$work/h3"
done

echo
echo "-- reencode --from aes --to cbc with a new key, then decrypt with that key"
"$qx" reencode --from aes --to cbc --key-env DEMO_AES_KEY --to-key-env DEMO_NEW_KEY \
  <"$work/aes" >"$work/migrated"
"$qx" decrypt --method cbc --key-env DEMO_NEW_KEY <"$work/migrated" >"$work/back"
cmp -s "$work/back" "$passwords" || { echo "re-encoding differs"; problems=$((problems + 1)); }
paste "$work/aes" "$work/migrated" "$work/back" | column -t -s $'\t'

echo
echo "-- hs: the 24-digit Hs form, from the des and from the base64 store"
"$qx" hs --method des --key-env DEMO_DES_KEY <"$work/des" >"$work/hs.des"
"$qx" hs --method base64 <"$work/base64" >"$work/hs.base64"
cmp -s "$work/hs.des" "$work/hs.base64" || { echo "Hs forms differ"; problems=$((problems + 1)); }
paste "$passwords" "$work/hs.des" | column -t -s $'\t'

echo
echo "-- a CSV table, column 3 stored with aes, then migrated in place to cbc"
"$qx" encode --method aes --key-env DEMO_AES_KEY --csv --column 3 --header \
  <"$sample/accounts.csv" >"$work/accounts.aes.csv"
cat "$work/accounts.aes.csv"
echo
"$qx" reencode --from aes --to cbc --key-env DEMO_AES_KEY --to-key-env DEMO_NEW_KEY \
  --csv --column 3 --header --input "$work/accounts.aes.csv" | tee "$work/accounts.cbc.csv"
"$qx" decrypt --method cbc --key-env DEMO_NEW_KEY --csv --column 3 --header \
  <"$work/accounts.cbc.csv" >"$work/accounts.back.csv"
cmp -s "$work/accounts.back.csv" "$sample/accounts.csv" ||
  { echo "CSV migration differs"; problems=$((problems + 1)); }

echo
echo "-- a SQLite database: its password column (aes) migrated in place to cbc"
sqlite3 "$work/accounts.db" \
  "CREATE TABLE accounts (id INTEGER PRIMARY KEY, login TEXT, password TEXT, note TEXT)"
sqlite3 "$work/accounts.db" ".import --csv --skip 1 $work/accounts.aes.csv accounts"
sqlite3 -header -column "$work/accounts.db" "SELECT id, login, password FROM accounts"
migrate=("$qx" migrate --db "sqlite:$work/accounts.db" --table accounts --column password
         --from aes --key-env DEMO_AES_KEY --to cbc --to-key-env DEMO_NEW_KEY)
"${migrate[@]}" --dry-run
"${migrate[@]}"
sqlite3 -header -column "$work/accounts.db" "SELECT id, login, password FROM accounts"
sqlite3 "$work/accounts.db" "SELECT password FROM accounts ORDER BY id" |
  "$qx" decrypt --method cbc --key-env DEMO_NEW_KEY >"$work/db.back"
/usr/bin/python3 -c 'import csv, sys
print("\n".join(r[2] for r in list(csv.reader(open(sys.argv[1], newline="")))[1:]))' \
  "$sample/accounts.csv" >"$work/db.want"
cmp -s "$work/db.back" "$work/db.want" || { echo "database migration differs"; problems=$((problems + 1)); }
echo "every password read back from the database with the new key: $(paste -sd' ' "$work/db.back")"
echo "-- the same command again converts nothing"
"${migrate[@]}"
"$qx" migrate --db "sqlite:$work/accounts.db" --status

echo
echo "-- a key on the command line is refused"
"$qx" encode --method des --key not-here <"$passwords" 2>&1 | sed 's/^/  /' || true
echo
echo "-- the database's column moved on to argon2id (default parameters); the sample passwords verified"
"$qx" migrate --db "sqlite:$work/accounts.db" --table accounts --column password \
  --from cbc --key-env DEMO_NEW_KEY --to argon2id
sqlite3 -header -column "$work/accounts.db" "SELECT id, login, password FROM accounts"
# id,password,stored: the sample's passwords beside what the database now holds.
/usr/bin/python3 -c 'import csv, sqlite3, sys
plain = {r[0]: r[2] for r in list(csv.reader(open(sys.argv[1], newline="")))[1:]}
w = csv.writer(sys.stdout, lineterminator="\n")
w.writerow(["id", "password", "stored"])
for i, stored in sqlite3.connect(sys.argv[2]).execute("SELECT id, password FROM accounts ORDER BY id"):
    w.writerow([i, plain[str(i)], stored])' "$sample/accounts.csv" "$work/accounts.db" >"$work/check.csv"
"$qx" verify --method argon2id --csv --header --id-column 1 --password-column 2 --stored-column 3 \
  --input "$work/check.csv" || { echo "argon2id strings do not verify"; problems=$((problems + 1)); }
# A test account with another password is named by its row and id, never its value.
sed '3s/^\([^,]*\),[^,]*,/\1,not-the-password,/' "$work/check.csv" >"$work/check.wrong.csv"
if "$qx" verify --method argon2id --csv --header --id-column 1 --password-column 2 \
    --stored-column 3 --input "$work/check.wrong.csv" | sed 's/^/  /'; then
  echo "a wrong password verified"; problems=$((problems + 1))
fi
sqlite3 "$work/accounts.db" "SELECT password FROM accounts WHERE id = 1" |
  "$qx" decrypt --method argon2id 2>&1 | sed 's/^/  /' || true


echo
if ((problems)); then
  echo "== sample: $problems problem(s)"
  exit 1
fi
echo "== sample: every value came back, the Hs forms agree, the CSV table and the database are intact, the argon2id strings verify"
