#!/usr/bin/env bash
# Stage: the Python package qxencodecli (python/) and its pytest suite, run
# with the system interpreter against a library and qxencode tool built in
# $QX_BUILD_ROOT/python, and against the package as CMake installs it
# (-DQXENCODE_INSTALL_PYTHON=ON) into a prefix there.
#
# Environment (set by tests/run-all.sh): QX_ROOT, QX_BUILD_ROOT, QX_JOBS,
# QX_JUNIT_DIR (JUnit XML goes there as python.xml; without it, into junit/
# in the build folder). Last line: "python: N passed, N failed".
set -u
root=${QX_ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}
out=${QX_BUILD_ROOT:-$root/build-ci}/python
jobs=${QX_JOBS:-$(nproc 2>/dev/null || echo 2)}
junit=${QX_JUNIT_DIR:-$out/junit}
python=/usr/bin/python3
mkdir -p "$out" "$junit"
xml=$junit/python.xml
rm -f "$xml" "$junit/python-setup.xml"

# fail NAME [LOG]: a failing JUnit case for a missing prerequisite or a failed
# build, so that the count shows it.
fail() {
  echo "FAILED: $1"
  "$python" "$root/tests/ci/junit.py" case "$junit/python-setup.xml" python "$1" fail "${2:-}"
  echo "python: 0 passed, 1 failed"
  exit 1
}

# Debian: python3-pytest python3-passlib python3-argon2 python3-dask
# python3-distributed python3-pandas python3-setuptools python3-pip python3-venv.
for module in pytest passlib argon2 dask.dataframe distributed pandas setuptools pip venv; do
  "$python" -c "import $module" 2>/dev/null || fail "import-$module"
done

if ! cmake -S "$root" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQXENCODE_WERROR=ON \
       -DQXENCODE_BUILD_TESTS=OFF -DQXENCODE_BUILD_TOOLS=ON -DQXENCODE_INSTALL_PYTHON=ON \
       -DPython3_EXECUTABLE="$python" >"$out/configure.log" 2>&1 ||
   ! cmake --build "$out" -j "$jobs" --target QXEncodeCli qxencode; then
  fail build "$out/configure.log"
fi
rm -rf "$out/prefix"
cmake --install "$out" --prefix "$out/prefix" >"$out/install.log" 2>&1 ||
  fail install "$out/install.log"

cd "$root/python" || fail python-folder
QXENCODECLI_LIBRARY="$out/libQXEncodeCli.so" QXENCODE_TOOL="$out/tools/qxencode" \
  QX_PYTHON_CMAKE_PREFIX="$out/prefix" PYTHONDONTWRITEBYTECODE=1 \
  "$python" -m pytest -p no:cacheprovider -q tests --junitxml "$xml"
status=$?

# Counts from pytest's own report; no report, or no test in it, is a failure.
line=$("$python" "$root/tests/ci/junit.py" count "$junit" | tail -n 1)
if ((status != 0)) || [[ $line == "0 passed, 0 failed" ]]; then
  echo "FAILED: pytest exit status $status"
  [[ $line =~ ^([0-9]+)\ passed,\ 0\ failed$ ]] && line="${BASH_REMATCH[1]} passed, 1 failed"
fi
echo "python: $line"
((status == 0)) && [[ $line != "0 passed, 0 failed" ]]
