# A CSV field is read in time linear in its length: a field 8 times as long
# takes less than 20 times as long. A quadratic reader takes 64 times (the
# reader this case caught, 60); the margin over 8 is for the sanitizers'
# allocators and a busy machine, which once gave 8.7.
defect_07_csv_long_field() {
  head -c 524288 /dev/zero | tr '\0' a | sed 's/^/1,/' >field-small.csv
  head -c 4194304 /dev/zero | tr '\0' a | sed 's/^/1,/' >field-large.csv
  # milliseconds FILE: the best of a few runs, which the machine's noise
  # can only make slower.
  best() {
    local runs=$2 i start end ms min=
    for ((i = 0; i < runs; ++i)); do
      start=$(date +%s%N)
      "$qx" encode -m base64 --csv -c 2 -j 1 <"$1" >/dev/null || fail "encode of $1"
      end=$(date +%s%N)
      ms=$(((end - start) / 1000))
      [[ -z $min || $ms -lt $min ]] && min=$ms
    done
    echo "$min"
  }
  local small large
  small=$(best field-small.csv 5)
  large=$(best field-large.csv 3)
  if ((large < 20 * small)); then
    ok
  else
    fail "a 4 MB field took ${large} us, a 0.5 MB field ${small} us: not under 20 times"
  fi
}
cases+=("07|CSV reading time is linear in a field's length|defect_07_csv_long_field")
