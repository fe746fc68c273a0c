#!/usr/bin/env bash
# What a run leaves where others could read it: no core file, memory closed
# to the user's other processes, and no plaintext kept once it is written.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

# A run held open: the reader takes its input in chunks of 256 kB, so with
# 300 kB given the batches of the first chunk are converted and written while
# the input is still open, and the process waits with those plaintexts
# behind it. Its standard output is a file, which stdio buffers fully.
mkfifo feed
seq -f 'plain-%05g-marker' 1 12000 | "$qx" encode -m base64 >stored
"$qx" decrypt -m base64 -j 1 <feed >plain.out 2>plain.err &
pid=$!
exec 3>feed
cat stored >&3
written=0
for _ in $(seq 1 100); do
  sleep 0.2
  now=$(wc -l <plain.out)
  ((now >= 1024 && now == written)) && break
  written=$now
done
((written >= 1024)) && ok || fail "the first batches are not written while the input is open"

expect_eq "no core file" "0 0" "$(awk '/^Max core file size/ {print $5, $6}' "/proc/$pid/limits")"

# Every mapping the process can read, searched for any of the plaintexts.
found=$(/usr/bin/python3 - "$pid" "$(dirname "${BASH_SOURCE[0]}")/../guarantees" <<'PY'
import re, sys
sys.path.insert(0, sys.argv[2])
from tool_run import memory_matches
found, read = memory_matches(int(sys.argv[1]), re.compile(b"-marker"))
print(len(found), read)
PY
)
read -r hits scanned <<<"$found"
# A scan that could read nothing would find nothing.
((${scanned:-0} > 0)) && ok || fail "no memory of the process could be read"
expect_eq "no plaintext left in the process's memory" 0 "$hits"
exec 3>&-
wait "$pid"
expect_eq "run done" 12000 "$(wc -l <plain.out)"

# Run as another user, the process's /proc files belong to root: the user's
# other processes cannot attach to it or read its memory.
if ((EUID == 0)) && command -v setpriv >/dev/null; then
  chmod 755 "$work"
  setpriv --reuid=65534 --regid=65534 --clear-groups -- "$qx" decrypt -m base64 <feed >/dev/null &
  pid=$!
  exec 3>feed
  owner=
  for _ in $(seq 1 50); do
    sleep 0.1
    [[ $(readlink "/proc/$pid/exe") == "$qx" ]] || continue
    owner=$(stat -c %u "/proc/$pid/mem")
    ((owner == 0)) && break
  done
  expect_eq "memory closed to the same user" 0 "$owner"
  exec 3>&-
  wait "$pid"
else
  fail "the dumpable check needs root and setpriv"
fi

# The progress line goes to a terminal only: never into a log, unless asked.
seq 1 3000000 >many
"$qx" encode -m base64 -j 1 <many >/dev/null 2>progress.log
expect_eq "no progress line in a log" 0 "$(tr -cd '\r' <progress.log | wc -c)"

finish
