#!/usr/bin/env bash
# run-bats.sh NAME FILE.bats: runs one bats file (its TAP lines in the test's
# log) and, with QX_JUNIT_DIR set, leaves its JUnit report there as
# bats-NAME.xml, one case a @test, for the stage's count.
set -u
name=$1
file=$2
if [[ -z ${QX_JUNIT_DIR:-} ]]; then
  exec bats --print-output-on-failure --formatter tap "$file"
fi
report=$(mktemp -d)
trap 'rm -rf "$report"' EXIT
bats --print-output-on-failure --formatter tap --report-formatter junit --output "$report" "$file"
status=$?
# bats 1.8 may exit before its report formatter has written the last line.
for _ in $(seq 100); do
  grep -q '</testsuites>' "$report/report.xml" 2>/dev/null && break
  sleep 0.1
done
if grep -q '</testsuites>' "$report/report.xml" 2>/dev/null; then
  mv "$report/report.xml" "$QX_JUNIT_DIR/bats-$name.xml"
else
  echo "run-bats.sh: no complete JUnit report from $file" >&2
  status=1
fi
exit "$status"
