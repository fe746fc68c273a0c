#!/usr/bin/env bats
# TLS by default over TCP: against the stage's server (ssl=off) the run stops
# and names sslmode and sslrootcert; a mode that allows cleartext warns once;
# a Unix socket needs none. Against a second private server with TLS (its
# certificates made here with openssl, in the build tree, where its user can
# read them): a certificate without its root, or reached by another name, is
# refused; verified, it passes.

load "${BATS_TEST_DIRNAME}/../../support/bats/common"
# shellcheck source=db_lib.sh
source "$BATS_TEST_DIRNAME/db_lib.sh"
tls=$(dirname "$(dirname "$qx")")/db-tls-$(db_name tls)
status_of=(migrate --status)
cleartext="qxencode: warning: the connection is not encrypted"

setup_file() {
  migrate_setup
  rm -rf "$tls"
  mkdir -p "$tls"
  (
    cd "$tls" || exit 1
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=qx-test-ca -keyout ca.key \
      -out ca.crt >/dev/null 2>&1 || fail "openssl: the CA"
    openssl req -newkey rsa:2048 -nodes -subj /CN=localhost -keyout server.key -out server.csr \
      >/dev/null 2>&1 || fail "openssl: the server's key"
    openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 2 \
      -extfile <(echo "subjectAltName=IP:127.0.0.1,DNS:localhost") -out server.crt >/dev/null 2>&1 ||
      fail "openssl: the server's certificate"
    chmod 600 ./*.key
    if ((EUID == 0)); then chown postgres: server.key server.crt; fi
  )
  # In a subshell of its own, whose exit does not stop the server (start sets
  # that trap): teardown_file does.
  (
    pg_private_start "$tls/pg" ssl=on "ssl_cert_file=$tls/server.crt" \
      "ssl_key_file=$tls/server.key" || exit 1
    trap - EXIT
    printf '%s\n' "$PGPORT" "$PGPRIVATE_PASSWORD" >"$tls/server"
  ) >"$tls/start.log" 2>&1 || fail "the TLS server did not start: $(tail -n 5 "$tls/start.log")"
}
teardown_file() {
  pg_private_dir=$tls/pg
  pg_private_stop
  rm -rf "$tls"
}
setup() {
  migrate_setup
  stage_tcp="postgresql://qx_pw@127.0.0.1:$PGPORT/postgres"
  { read -r tls_port && read -r tls_password; } <"$tls/server"
  tls_tcp="postgresql://qx_pw@127.0.0.1:$tls_port/postgres"
}

@test "the stage's server without TLS: refused, naming sslmode=verify-full and sslrootcert" {
  PGPASSWORD=$PGPRIVATE_PASSWORD run -1 --separate-stderr "$qx" "${status_of[@]}" --db "$stage_tcp"
  assert_stderr --partial "server does not support SSL"
  assert_stderr --partial "sslmode=verify-full"
  assert_stderr --partial "sslrootcert=PATH"
}

@test "a mode that allows cleartext, in the URL or PGSSLMODE, warns once" {
  PGPASSWORD=$PGPRIVATE_PASSWORD run -0 --separate-stderr "$qx" "${status_of[@]}" \
    --db "$stage_tcp?sslmode=prefer"
  # shellcheck disable=SC2154 # $stderr: set by run --separate-stderr
  assert_equal "$stderr" "$cleartext"
  PGSSLMODE=disable PGPASSWORD=$PGPRIVATE_PASSWORD run -0 --separate-stderr "$qx" "${status_of[@]}" \
    --db "$stage_tcp"
  assert_equal "$stderr" "$cleartext"
}

@test "a Unix socket needs no TLS" {
  run -0 --separate-stderr "$qx" "${status_of[@]}" --db "postgresql:///postgres?host=$PGHOST"
  assert_equal "$stderr" ""
}

@test "the TLS server, without its root certificate: refused, saying how to give it" {
  HOME=$BATS_TEST_TMPDIR PGPASSWORD=$tls_password run -1 --separate-stderr "$qx" "${status_of[@]}" \
    --db "$tls_tcp"
  assert_stderr --partial "root certificate file"
  assert_stderr --partial "sslrootcert=PATH"
}

@test "the TLS server reached by a name its certificate is not for: refused" {
  PGPASSWORD=$tls_password run -1 --separate-stderr "$qx" "${status_of[@]}" --db \
    "host=wrong.invalid hostaddr=127.0.0.1 port=$tls_port user=qx_pw dbname=postgres sslrootcert=$tls/ca.crt"
  assert_stderr --partial "does not match host name \"wrong.invalid\""
}

@test "the TLS server: a mode chosen (encrypted) or the root given (verified), no warning" {
  HOME=$BATS_TEST_TMPDIR PGSSLMODE=require PGPASSWORD=$tls_password run -0 --separate-stderr \
    "$qx" "${status_of[@]}" --db "$tls_tcp"
  assert_equal "$stderr" ""
  PGSSLROOTCERT=$tls/ca.crt PGPASSWORD=$tls_password run -0 --separate-stderr "$qx" "${status_of[@]}" \
    --db "$tls_tcp"
  assert_equal "$stderr" ""
}
