# Read-ahead is bounded in total, whatever the worker count: with the output
# blocked, 1024 workers hold no more of a long input than of a shorter one.
defect_09_read_ahead() {
  # peak_kb MEGABYTES: peak resident size of a run over that much input with
  # 4000-byte lines, its output drained only after a pause.
  peak_kb() {
    yes "$(printf '%04000d' 0)" | head -c "$(($1 << 20))" |
      /usr/bin/time -f %M -o "peak-$1" "$qx" encode -m base64 --jobs 1024 |
      { sleep 2; cat >/dev/null; }
    cat "peak-$1"
  }
  local small large
  small=$(peak_kb 40)
  large=$(peak_kb 120)
  if ((large - small < 40 * 1024)); then
    ok
  else
    fail "peak ${small} kB over 40 MB and ${large} kB over 120 MB: read-ahead grows with the input"
  fi
}
cases+=("09|read-ahead is bounded in total, not per worker|defect_09_read_ahead")
