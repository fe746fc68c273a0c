#!/usr/bin/env bash
# Installs the Debian packages named on the command line that are missing:
# apt-get update once, then apt-get install -y. Names ending in :i386 enable
# that architecture first. Used by the main job and by the test command.
#
#   bash tools/ensure-packages.sh cmake ninja-build ...
set -euo pipefail
missing=()
for p in "$@"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
((${#missing[@]})) || exit 0
echo "== installing: ${missing[*]}"
sudo=()
((EUID == 0)) || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
case " ${missing[*]} " in *":i386 "*) "${sudo[@]}" dpkg --add-architecture i386 ;; esac
"${sudo[@]}" apt-get update -q
# Servers (postgresql, mariadb-server) are installed for private instances
# only: where no policy says otherwise, their services are not started.
policy=/usr/sbin/policy-rc.d
if [[ ! -e $policy ]]; then
  printf '#!/bin/sh\nexit 101\n' | "${sudo[@]}" tee "$policy" >/dev/null
  "${sudo[@]}" chmod 755 "$policy"
  trap '"${sudo[@]}" rm -f "$policy"' EXIT
fi
"${sudo[@]}" apt-get install -y -q "${missing[@]}"
