#!/usr/bin/env bash
# One column of a CSV file is converted; every other field, every quote, blank
# line and line terminator comes out as it went in.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

export QX_AES=demo-aes-key
printf 'id,password,note\r\n1,hunter2,"plain, with comma"\r\n2,"pass""word","multi\nline"\r\n\r\n3,"x,y",""\r\n4,,"a ""quoted"" word"' >table.csv
printf 'id,password,note\r\n1,aHVudGVyMg==,"plain, with comma"\r\n2,"cGFzcyJ3b3Jk","multi\nline"\r\n\r\n3,"eCx5",""\r\n4,,"a ""quoted"" word"' >expected.csv
run 0 "$qx" encode --method base64 --csv --column 2 --header <table.csv
expect_same_file "base64 column, the rest as it was" expected.csv out
run 0 "$qx" decrypt-text --method base64 --csv --column 2 --header --input expected.csv
expect_same_file "and back, byte for byte" table.csv out

# A keyed round trip through hex, with many rows across batches and workers.
for i in $(seq 1 3000); do printf '%d,"pw %d, long enough",tail %d\n' "$i" "$i" "$i"; done >many.csv
run 0 "$qx" encode --method aes --key-env QX_AES --csv -c 2 --jobs 4 <many.csv
expect_eq "hex ciphertext in column 2" 3000 "$(grep -cE '^[0-9]+,"[0-9a-f]+",tail [0-9]+$' out)"
cp out many.aes.csv
run 0 "$qx" decrypt --method aes --key-env QX_AES --csv -c 2 --jobs 3 <many.aes.csv
expect_same_file "aes column round trip" many.csv out

# Other delimiters; a converted value that holds the delimiter gets quotes.
printf 'a;b;"c;d"\n' >semi.csv
run 0 "$qx" encode --method base64 --csv -c 3 -d ';' <semi.csv
expect_eq "semicolon" 'a;b;"Yztk"' "$out"
printf '1\tpw\tx\n' >tab.csv
run 0 "$qx" encode --method base64 --csv -c 2 --delimiter tab <tab.csv
expect_eq "tab" "$(printf '1\tcHc=\tx')" "$out"
printf 'pw=x\n' >equals.csv
run 0 "$qx" encode --method base64 --csv -c 1 -d = <equals.csv
expect_eq "quoted when needed" '"cHc="=x' "$out"

# Rows without the column: the run stops there, or with --keep-going the row
# is passed on unchanged and counted.
printf '1,YQ==\n2\n3,Yg==\n' >short.csv
run 1 "$qx" decrypt --method base64 --csv -c 2 <short.csv
expect_eq "rows before the failure written" "1,a" "$out"
expect_contains "short row named" "$err" "row 2 (line 2), column 2: the row has 1 field"
run 2 "$qx" decrypt --method base64 --csv -c 2 --keep-going <short.csv
expect_eq "short row passed on" "$(printf '1,a\n2\n3,b')" "$out"
expect_contains "counted" "$err" "1 of 3 values refused"

# A refused value leaves an empty field, its quotes kept.
printf '1,"zz",x\n2,"6869",y\n' >badhex.csv
run 2 "$qx" decrypt --method des --key-env QX_AES --csv -c 2 -k <badhex.csv
expect_eq "empty field in place" '1,"",x' "$(head -n 1 out)"
expect_contains "bad hex named" "$err" "row 1 (line 1), column 2: not a hex value"

# Malformed CSV stops the run at its row, with the rows before it written.
printf 'a,YQ==\nb,Y"g\nc,Yw==\n' >malformed.csv
run 1 "$qx" decrypt --method base64 --csv -c 2 -k <malformed.csv
expect_eq "rows before malformed CSV" "a,a" "$out"
expect_contains "malformed row named" "$err" "row 2 (line 2): not valid CSV"

# --header passes the first line on in line mode too.
printf 'password\nhunter2\n' >with-header
run 0 "$qx" encode --method base64 --header <with-header
expect_eq "header line kept" "$(printf 'password\naHVudGVyMg==')" "$out"

finish
