#!/usr/bin/env bash
# The Python package (python/qxencodecli) clean under mypy --strict, run by
# Debian's interpreter, whose packages the library's users have.
#
#   bash tests/lint/mypy.sh ROOT [CACHE-DIR]
set -u
root=$1
cache=${2:-}
if [[ -z $cache ]]; then
  cache=$(mktemp -d)
  trap 'rm -rf "$cache"' EXIT
fi
/usr/bin/python3 -m mypy --version >/dev/null 2>&1 || { echo "missing mypy (package mypy)"; exit 1; }
cd "$root/python" || exit 1
/usr/bin/python3 -m mypy --strict --cache-dir "$cache" -p qxencodecli
