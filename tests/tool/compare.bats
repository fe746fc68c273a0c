#!/usr/bin/env bats
# reencode over 10 000 rows gives, row for row, what a host calling
# QXReEncode directly gets (tests/tool/reference_driver.cpp).

load "${BATS_TEST_DIRNAME}/../support/bats/common"
# shellcheck source=tool.bash
source "${BATS_TEST_DIRNAME}/tool.bash"

# Passwords of 0 to 40 characters, printable ASCII with spaces, commas and
# quotes among them.
setup_file() {
  [[ -x $reference ]] || { echo "no reference driver (QX_REFERENCE)"; return 1; }
  cd "$BATS_FILE_TMPDIR" || return
  awk 'BEGIN {
    srand(20240601)
    for (i = 0; i < 10000; i++) {
      n = int(rand() * 41); s = ""
      for (j = 0; j < n; j++) s = s sprintf("%c", 32 + int(rand() * 95))
      print s
    }
  }' >plain
  [[ $(wc -l <plain) == 10000 ]]
}

# agree FROM TO KEY TO-KEY JOBS: the tool and the library agree on every row.
agree() {
  local from=$1 to=$2 jobs=$5
  export QX_KEY=$3 QX_TO_KEY=$4
  [[ $4 == - ]] && unset QX_TO_KEY
  "$reference" encode "$from" <"$BATS_FILE_TMPDIR/plain" >stored
  "$reference" reencode "$from" "$to" <stored >expected
  assert_equal "$(count_lines expected)" 10000
  # An empty stored value (method 6 of the empty password) is absent: the
  # tool passes it on rather than converting it.
  awk 'NR == FNR { empty[FNR] = $0 == ""; next } { print empty[FNR] ? "" : $0 }' \
    stored expected >expected.absent
  local to_key=() jobs_option=()
  [[ -n ${QX_TO_KEY:-} ]] && to_key=(--to-key-env QX_TO_KEY)
  ((jobs > 0)) && jobs_option=(--jobs "$jobs")
  run_out 0 "$qx" reencode --from "$from" --to "$to" --key-env QX_KEY "${to_key[@]}" \
    "${jobs_option[@]}" --input stored
  cmp expected.absent out
}

# A short and a 32-byte method-6 key take its two key paths; the digest and
# des targets write hex.
@test "aes to cbc on 4 workers: tool and library agree" {
  agree 3 6 aes-key-of-the-test cbc-key 4
}

@test "cbc under a 32-byte key to des, on the default workers: tool and library agree" {
  agree 6 1 0123456789abcdef0123456789abcdef des-key 0
}

@test "cbc to the digest on 3 workers: tool and library agree" {
  agree 6 2 cbc-key - 3
}
