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
rm -f "$xml"

fail() {
  echo "FAILED: $1"
  echo "python: 0 passed, 1 failed"
  exit 1
}

# Debian: python3-pytest python3-passlib python3-argon2 python3-dask
# python3-distributed python3-pandas python3-setuptools python3-pip python3-venv.
for module in pytest passlib argon2 dask.dataframe distributed pandas setuptools pip venv; do
  "$python" -c "import $module" 2>/dev/null || fail "$python cannot import $module"
done

if ! cmake -S "$root" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQXENCODE_WERROR=ON \
       -DQXENCODE_BUILD_TESTS=OFF -DQXENCODE_BUILD_TOOLS=ON -DQXENCODE_INSTALL_PYTHON=ON \
       -DPython3_EXECUTABLE="$python" >"$out/configure.log" 2>&1 ||
   ! cmake --build "$out" -j "$jobs" --target QXEncodeCli qxencode; then
  fail "build (configure log: $out/configure.log)"
fi
rm -rf "$out/prefix"
cmake --install "$out" --prefix "$out/prefix" >"$out/install.log" 2>&1 ||
  fail "cmake --install (log: $out/install.log)"

cd "$root/python" || fail "no python/ folder"
QXENCODECLI_LIBRARY="$out/libQXEncodeCli.so" QXENCODE_TOOL="$out/tools/qxencode" \
  QX_PYTHON_CMAKE_PREFIX="$out/prefix" PYTHONDONTWRITEBYTECODE=1 \
  "$python" -m pytest -p no:cacheprovider -q tests --junitxml "$xml"
status=$?

# Counts from pytest's own report.
read -r tests failures errors skipped < <("$python" - "$xml" <<'PY' 2>/dev/null || echo "0 0 0 0"
import sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
suites = [root] if root.tag == "testsuite" else root.findall("testsuite")
print(*(sum(int(s.get(k, 0)) for s in suites) for k in ("tests", "failures", "errors", "skipped")))
PY
)
bad=$((failures + errors + skipped))
passed=$((tests - bad))
if ((status != 0 || tests == 0)); then
  ((bad == 0)) && bad=1
  echo "FAILED: pytest exit status $status, $tests tests"
fi
echo "python: $passed passed, $bad failed"
((status == 0 && tests > 0))
