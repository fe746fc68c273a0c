# Read-ahead is bounded in total, whatever the worker count: with the output
# blocked, 1024 workers do not take in a long input. The bound lets in 64 MB
# of batches, their outputs included; the heap's arenas hold at most about
# as much again that was released.
defect_09_read_ahead() {
  # A sanitizer's allocator and shadow memory, not the tool, set the peak.
  if grep -qaE '__(tsan|asan)_init' "$qx"; then
    echo "defect 09: peak memory not measured in a sanitizer build; checked by the release build"
    return
  fi
  # 400 MB of 4000-byte lines, the output drained only after a pause.
  yes "$(printf '%04000d' 0)" | head -c $((400 << 20)) |
    /usr/bin/time -f %M -o peak "$qx" encode -m base64 --jobs 1024 |
    { sleep 2; cat >/dev/null; }
  local status=${PIPESTATUS[2]} peak
  peak=$(cat peak 2>/dev/null)
  # An empty or non-numeric peak would count as 0 below.
  if ((status != 0)) || [[ ! $peak =~ ^[0-9]+$ ]]; then
    fail "the measured run failed (status $status, peak '$peak')"
  elif ((peak < 320 * 1024)); then
    ok
  else
    fail "peak ${peak} kB over 400 MB with 1024 workers: the read-ahead is not bounded"
  fi
}
cases+=("09|read-ahead is bounded in total, not per worker|defect_09_read_ahead")
