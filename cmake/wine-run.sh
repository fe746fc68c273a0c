#!/usr/bin/env bash
# Runs a Windows program under wine in a prefix of its own:
#
#   wine-run.sh PREFIX PROGRAM [ARGS...]
#   wine-run.sh PREFIX --init          (only create the prefix)
#
# The prefix is created on first use; a lock keeps parallel first uses from
# racing, since creating one takes a while. The exit status is the program's.
set -u
if (($# < 2)); then
  echo "usage: $0 PREFIX PROGRAM [ARGS...] | $0 PREFIX --init" >&2
  exit 2
fi
# wine wants an absolute prefix.
prefix=$(realpath -m -- "$1")
shift

export WINEPREFIX=$prefix WINEARCH=win32 WINEDEBUG=-all
# No prompts to install the .NET and HTML runtimes; nothing here uses them.
export WINEDLLOVERRIDES="mscoree,mshtml=${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"
unset DISPLAY

mkdir -p "$(dirname "$prefix")"
if [[ ! -f "$prefix/.qx-ready" ]]; then
  exec 9>"$prefix.lock"
  flock 9
  if [[ ! -f "$prefix/.qx-ready" ]]; then
    if ! wineboot -i >/dev/null 2>&1 || ! wineserver -w; then
      echo "wine-run: could not create the prefix $prefix" >&2
      exit 1
    fi
    touch "$prefix/.qx-ready"
  fi
  flock -u 9
  exec 9>&-
fi

[[ $1 == --init ]] && exit 0
exec wine "$@"
