# Shared by the tool's test scripts: bash test_X.sh QXENCODE REFERENCE SETTINGS
set -u
# Absolute paths: the checks run in a scratch folder.
absolute() { [[ -z $1 || $1 == /* ]] && echo "$1" || echo "$PWD/$1"; }
qx=$(absolute "$1")
reference=$(absolute "${2:-}")
settings=$(absolute "${3:-}")
checks_ok=0
checks_failed=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

fail() {
  echo "FAIL: $*"
  checks_failed=$((checks_failed + 1))
}
ok() { checks_ok=$((checks_ok + 1)); }

# expect_eq NAME EXPECTED ACTUAL
expect_eq() {
  if [[ "$2" == "$3" ]]; then ok; else fail "$1: expected [$2], got [$3]"; fi
}

# expect_contains NAME TEXT PART
expect_contains() {
  if [[ "$2" == *"$3"* ]]; then ok; else fail "$1: [$3] not in [$2]"; fi
}

# expect_same_file NAME A B
expect_same_file() {
  if cmp -s "$2" "$3"; then ok; else fail "$1: $2 and $3 differ"; cmp "$2" "$3" | head -3; fi
}

# run EXPECTED-STATUS CMD...: runs with stdout in $work/out and stderr in $work/err
run() {
  local expected=$1
  shift
  "$@" >"$work/out" 2>"$work/err"
  local status=$?
  if [[ $status != "$expected" ]]; then
    fail "exit status $status, not $expected: $* ($(head -c 300 "$work/err"))"
  else
    ok
  fi
  out=$(cat "$work/out")
  err=$(cat "$work/err")
}

finish() {
  echo "checks: $checks_ok ok, $checks_failed failing"
  ((checks_failed == 0))
  exit
}
