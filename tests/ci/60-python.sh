#!/usr/bin/env bash
# Stage: the Python package qxencodecli (python/) and its pytest suite, run
# with the system interpreter against a library and qxencode tool built in
# $QX_BUILD_ROOT/python (preset python), against the package as CMake
# installs it (-DQXENCODE_INSTALL_PYTHON=ON) into a prefix there, and against
# a second library built with other settings (preset python-alternate:
# tests/settings/alternate.settings), which the settings' fingerprint must
# tell apart. The suite runs mypy --strict too (test_types.py).
#
# Environment (set by tests/run-all.sh): QX_ROOT, QX_BUILD_ROOT, QX_JOBS,
# QX_JUNIT_DIR (JUnit XML goes there as python.xml; without it, into junit/
# in the build folder). Last line: "python: N passed, N failed".
set -u
# shellcheck source=stage.bash
source "$(dirname "${BASH_SOURCE[0]}")/stage.bash"
stage_begin python
python=/usr/bin/python3
xml=$junit/python.xml
rm -f "$xml"

# fail NAME [LOG]: a missing prerequisite or a failed step, as a failing case.
fail() {
  echo "FAILED: $1"
  case_result "$1" fail "${2:-}"
  finish
}

# Debian: python3-pytest python3-passlib python3-argon2 python3-dask
# python3-distributed python3-pandas python3-setuptools python3-pip python3-venv
# python3-wheel python3-cryptography python3-django mypy python3-typeshed.
for module in pytest passlib argon2 dask.dataframe distributed pandas setuptools pip venv wheel \
              cryptography django mypy; do
  "$python" -c "import $module" 2>/dev/null || fail "import-$module"
done

preset_build release python || finish
preset_build alternate python-alternate || finish
rm -rf "$out/prefix"
cmake --install "$out" --prefix "$out/prefix" >"$out/install.log" 2>&1 ||
  fail install "$out/install.log"

cd "$root/python" || fail python-folder
QXENCODECLI_LIBRARY="$out/libQXEncodeCli.so" QXENCODE_TOOL="$out/tools/qxencode" \
  QX_PYTHON_CMAKE_PREFIX="$out/prefix" QX_ALTERNATE_LIBRARY="$out/alternate/libQXEncodeCli.so" \
  PYTHONDONTWRITEBYTECODE=1 "$python" -m pytest -p no:cacheprovider -q tests --junitxml "$xml"
rc=$?

# pytest's own report holds the cases; an exit without a failing case in it
# (a collection error, an internal error) or a report without cases fails.
if ! grep -q '<testcase' "$xml" 2>/dev/null; then
  fail "pytest-report"
elif ((rc != 0)) && ! grep -qE '<(failure|error)' "$xml"; then
  fail "pytest-exit-$rc"
fi
finish
