#!/usr/bin/env bats
# One column of a CSV file is converted; every other field, every quote, blank
# line and line terminator comes out as it went in.

load "${BATS_TEST_DIRNAME}/../support/bats/common"
# shellcheck source=tool.bash
source "${BATS_TEST_DIRNAME}/tool.bash"

@test "a base64 column converted, the rest as it was, and back byte for byte" {
  printf 'id,password,note\r\n1,hunter2,"plain, with comma"\r\n2,"pass""word","multi\nline"\r\n\r\n3,"x,y",""\r\n4,,"a ""quoted"" word"' >table.csv
  printf 'id,password,note\r\n1,aHVudGVyMg==,"plain, with comma"\r\n2,"cGFzcyJ3b3Jk","multi\nline"\r\n\r\n3,"eCx5",""\r\n4,,"a ""quoted"" word"' >expected.csv
  run_out 0 "$qx" encode --method base64 --csv --column 2 --header <table.csv
  cmp expected.csv out
  run_out 0 "$qx" decrypt-text --method base64 --csv --column 2 --header --input expected.csv
  cmp table.csv out
}

@test "an aes column in hex over many rows, batches and workers, and back" {
  seq 1 3000 | awk '{ printf "%d,\"pw %d, long enough\",tail %d\n", $1, $1, $1 }' >many.csv
  run_out 0 "$qx" encode --method aes --key-env QX_AES --csv -c 2 --jobs 4 <many.csv
  assert_equal "$(grep -cE '^[0-9]+,"[0-9a-f]+",tail [0-9]+$' out)" 3000
  cp out many.aes.csv
  run_out 0 "$qx" decrypt --method aes --key-env QX_AES --csv -c 2 --jobs 3 <many.aes.csv
  cmp many.csv out
}

@test "other delimiters; a converted value that holds the delimiter gets quotes" {
  printf 'a;b;"c;d"\n' >semi.csv
  run_out 0 "$qx" encode --method base64 --csv -c 3 -d ';' <semi.csv
  assert_output 'a;b;"Yztk"'
  printf '1\tpw\tx\n' >tab.csv
  run_out 0 "$qx" encode --method base64 --csv -c 2 --delimiter tab <tab.csv
  assert_output "$(printf '1\tcHc=\tx')"
  printf 'pw=x\n' >equals.csv
  run_out 0 "$qx" encode --method base64 --csv -c 1 -d = <equals.csv
  assert_output '"cHc="=x'
}

@test "a row without the column stops the run there, the rows before it written" {
  printf '1,YQ==\n2\n3,Yg==\n' >short.csv
  run_out 1 "$qx" decrypt --method base64 --csv -c 2 <short.csv
  assert_output "1,a"
  assert_stderr --partial "row 2 (line 2), column 2: the row has 1 field"
}

@test "with --keep-going a row without the column is passed on unchanged and counted" {
  printf '1,YQ==\n2\n3,Yg==\n' >short.csv
  run_out 2 "$qx" decrypt --method base64 --csv -c 2 --keep-going <short.csv
  assert_output "$(printf '1,a\n2\n3,b')"
  assert_stderr --partial "1 of 3 values refused"
}

@test "a refused value leaves an empty field, its quotes kept" {
  printf '1,"zz",x\n2,"6869",y\n' >badhex.csv
  run_out 2 "$qx" decrypt --method des --key-env QX_AES --csv -c 2 -k <badhex.csv
  assert_line --index 0 '1,"",x'
  assert_stderr --partial "row 1 (line 1), column 2: not a hex value"
}

@test "malformed CSV stops the run at its row, the rows before it written" {
  printf 'a,YQ==\nb,Y"g\nc,Yw==\n' >malformed.csv
  run_out 1 "$qx" decrypt --method base64 --csv -c 2 -k <malformed.csv
  assert_output "a,a"
  assert_stderr --partial "row 2 (line 2): not valid CSV"
}

@test "--header passes the first line on in line mode too" {
  printf 'password\nhunter2\n' >with-header
  run_out 0 "$qx" encode --method base64 --header <with-header
  assert_output "$(printf 'password\naHVudGVyMg==')"
}
