#!/usr/bin/env bats
# The tool's folders from the bottom up: core/ (values, keys, proofs),
# forms/ (the registry and the conversion path), work/ (the parallel map),
# report/ (output, messages, progress), stream/ and db/, and cli/ on top.
# A folder includes only those below it, so that no command's details leak
# into what every command shares.

load "${BATS_TEST_DIRNAME}/../support/bats/common"

setup() {
  src="$BATS_TEST_DIRNAME/../../tools/qxencode"
}

# includes FOLDER: the project headers its files include, one folder a line.
includes() {
  grep -hoE '^#include "[a-z_]+/' "$src/$1"/*.cpp "$src/$1"/*.h 2>/dev/null |
    sed -E 's/#include "([a-z_]+)\//\1/' | sort -u
}

only() {
  local folder=$1
  shift
  local found
  found=$(includes "$folder" | grep -vxF "$(printf '%s\n' "$@")" || true)
  [[ -z $found ]] || { echo "$folder/ includes: $found"; return 1; }
}

@test "core/ includes nothing above it" {
  only core core
}

@test "forms/ includes only core/" {
  only forms core forms
}

@test "work/ and report/ include only core/" {
  only work core work
  only report core report
}

@test "stream/ includes neither db/ nor cli/" {
  only stream core forms work report stream
}

@test "db/ includes neither stream/ nor cli/" {
  only db core forms work report db
}

@test "main.cpp holds the entry point only" {
  [[ $(grep -c '^[a-z].*(' "$src/main.cpp") == 1 ]]
  grep -q '^int main(' "$src/main.cpp"
}
