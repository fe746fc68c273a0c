#!/usr/bin/env bash
# TLS by default over TCP: against the stage's server (ssl=off) the run stops
# and names sslmode and sslrootcert; a mode that allows cleartext warns once;
# a Unix socket needs none. Against a second private server with TLS (its
# certificates made here with openssl, in the build tree): a certificate
# without its root, or reached by another name, is refused; verified, it
# passes.
source "$(dirname "${BASH_SOURCE[0]}")/db_lib.sh"
stage_host=$PGHOST stage_port=$PGPORT stage_password=$PGPRIVATE_PASSWORD
tls=$(dirname "$(dirname "$qx")")/db-tls-$$
rm -rf "$tls"
mkdir -p "$tls"
stop_tls() {
  pg_private_stop
  cleanup
  rm -rf "$tls"
}
trap stop_tls EXIT
status=(migrate --status)

# --- the stage's server, without TLS -----------------------------------------------
tcp="postgresql://qx_pw@127.0.0.1:$stage_port/postgres"
PGPASSWORD=$stage_password run 1 "$qx" "${status[@]}" --db "$tcp"
expect_contains "no TLS: refused" "$err" "server does not support SSL"
expect_contains "no TLS: names sslmode" "$err" "sslmode=verify-full"
expect_contains "no TLS: says how to give the root" "$err" "sslrootcert=PATH"
PGPASSWORD=$stage_password run 0 "$qx" "${status[@]}" --db "$tcp?sslmode=prefer"
expect_eq "a cleartext mode warns once" "qxencode: warning: the connection is not encrypted" "$err"
PGSSLMODE=disable PGPASSWORD=$stage_password run 0 "$qx" "${status[@]}" --db "$tcp"
expect_eq "PGSSLMODE chooses too" "qxencode: warning: the connection is not encrypted" "$err"
run 0 "$qx" "${status[@]}" --db "postgresql:///postgres?host=$stage_host"
expect_eq "a Unix socket needs no TLS" "" "$err"

# --- a server with TLS ---------------------------------------------------------------
cd "$tls" || exit 1
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=qx-test-ca -keyout ca.key \
  -out ca.crt >/dev/null 2>&1 || fail "openssl: the CA"
openssl req -newkey rsa:2048 -nodes -subj /CN=localhost -keyout server.key -out server.csr \
  >/dev/null 2>&1 &&
  openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 2 \
    -extfile <(echo "subjectAltName=IP:127.0.0.1,DNS:localhost") -out server.crt >/dev/null 2>&1 ||
  fail "openssl: the server's certificate"
chmod 600 ./*.key
((EUID == 0)) && chown postgres: server.key server.crt
cd "$work" || exit 1
if ! pg_private_start "$tls/pg" ssl=on "ssl_cert_file=$tls/server.crt" \
     "ssl_key_file=$tls/server.key" >tls-start.log 2>&1; then
  fail "the TLS server did not start: $(tail -n 5 tls-start.log)"
  finish
fi
trap stop_tls EXIT
tcp="postgresql://qx_pw@127.0.0.1:$PGPORT/postgres"
export PGPASSWORD=$PGPRIVATE_PASSWORD
HOME=$work run 1 "$qx" "${status[@]}" --db "$tcp"
expect_contains "no root: refused" "$err" "root certificate file"
expect_contains "no root: says how to give it" "$err" "sslrootcert=PATH"
# The certificate is for 127.0.0.1 and localhost, not for the name used.
run 1 "$qx" "${status[@]}" --db \
  "host=wrong.invalid hostaddr=127.0.0.1 port=$PGPORT user=qx_pw dbname=postgres sslrootcert=$tls/ca.crt"
expect_contains "another name: refused" "$err" "does not match host name \"wrong.invalid\""
HOME=$work PGSSLMODE=require run 0 "$qx" "${status[@]}" --db "$tcp"
expect_eq "a mode chosen: encrypted, no warning" "" "$err"
PGSSLROOTCERT=$tls/ca.crt run 0 "$qx" "${status[@]}" --db "$tcp"
expect_eq "verified: no warning" "" "$err"
finish
