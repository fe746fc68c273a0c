#!/usr/bin/env bats
# What a run leaves where others could read it: no core file, memory closed
# to the user's other processes, and no plaintext kept once it is written.

load "${BATS_TEST_DIRNAME}/../support/bats/common"
# shellcheck source=tool.bash
source "${BATS_TEST_DIRNAME}/tool.bash"

@test "a run held open after writing its first batches: no core file, no plaintext in its memory" {
  # The reader takes its input in chunks of 256 kB, so with 300 kB given the
  # batches of the first chunk are converted and written while the input is
  # still open, and the process waits with those plaintexts behind it. Its
  # standard output is a file, which stdio buffers fully.
  mkfifo feed
  seq -f 'plain-%05g-marker' 1 12000 | "$qx" encode -m base64 >stored
  "$qx" decrypt -m base64 -j 1 <feed >plain.out 2>plain.err 3>&- &
  local pid=$! writer written=0 now
  exec {writer}>feed
  cat stored >&"$writer"
  for _ in $(seq 1 100); do
    sleep 0.2
    now=$(count_lines plain.out)
    ((now >= 1024 && now == written)) && break
    written=$now
  done
  echo "written while the input is open: $written lines"
  ((written >= 1024))

  run awk '/^Max core file size/ {print $5, $6}' "/proc/$pid/limits"
  assert_output "0 0"

  # Every mapping the process can read, searched for any of the plaintexts.
  run -0 "$python" - "$pid" "$BATS_TEST_DIRNAME/../guarantees" <<'PY'
import re, sys
sys.path.insert(0, sys.argv[2])
from tool_run import memory_matches
found, read = memory_matches(int(sys.argv[1]), re.compile(b"-marker"))
print(len(found), read)
PY
  local hits scanned
  read -r hits scanned <<<"$output"
  # A scan that could read nothing would find nothing.
  ((scanned > 0))
  assert_equal "$hits" 0
  exec {writer}>&-
  wait "$pid"
  assert_equal "$(count_lines plain.out)" 12000
}

@test "run as another user, its memory is closed to that user's other processes" {
  if ((EUID != 0)) || ! command -v setpriv >/dev/null; then
    echo "the check needs root and setpriv, to run the tool as another user"
    return 1
  fi
  mkfifo feed
  chmod 755 .
  # The process's /proc files then belong to root.
  setpriv --reuid=65534 --regid=65534 --clear-groups -- "$qx" decrypt -m base64 <feed >/dev/null 3>&- &
  local pid=$! writer owner=
  exec {writer}>feed
  for _ in $(seq 1 50); do
    sleep 0.1
    [[ $(readlink "/proc/$pid/exe") == "$qx" ]] || continue
    owner=$(stat -c %u "/proc/$pid/mem")
    ((owner == 0)) && break
  done
  exec {writer}>&-
  wait "$pid"
  assert_equal "$owner" 0
}

@test "the progress line goes to a terminal only, never into a log unasked" {
  seq 1 3000000 >many
  "$qx" encode -m base64 -j 1 <many >/dev/null 2>progress.log
  assert_equal "$(tr -cd '\r' <progress.log | wc -c)" 0
}
