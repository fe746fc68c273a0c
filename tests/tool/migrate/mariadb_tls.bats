#!/usr/bin/env bats
# TLS of the MariaDB connection against real servers: the stage's private
# server (tests/ci/35-databases.sh), whose certificate is from a CA made for
# the run and names 127.0.0.1 only, and one started here without TLS. Over
# TCP the default is VERIFY_IDENTITY; an option file may add to the TLS of
# the mode, never take from it; an account may require a client certificate.
#
# Environment: QX (the tool), QX_WORK (a folder of the build tree for
# the second server), and the stage server's MARIADB_PRIVATE_* and MYSQL_PWD
# (tools/private-mariadb.sh).

load "${BATS_TEST_DIRNAME}/../../support/bats/common"

root_sql() {  # SOCKET SQL
  /usr/bin/mariadb --no-defaults --socket="$1" -u root -e "$2"
}

setup_file() {
  if [[ -z ${MARIADB_PRIVATE_SOCKET:-} ]]; then
    echo "no MariaDB server: MARIADB_PRIVATE_SOCKET is not set" >&2
    return 1
  fi
  export TLS_SOCKET=$MARIADB_PRIVATE_SOCKET TLS_PORT=$MARIADB_PRIVATE_PORT TLS_PWD=$MYSQL_PWD
  export CA=$MARIADB_PRIVATE_CA OTHER_CA=$MARIADB_PRIVATE_OTHER_CA
  export CLIENT_CERT=$MARIADB_PRIVATE_CLIENT_CERT CLIENT_KEY=$MARIADB_PRIVATE_CLIENT_KEY
  export DB=qx_tls_$$
  root_sql "$TLS_SOCKET" "CREATE DATABASE $DB;
    CREATE USER qx_x509@'127.0.0.%' IDENTIFIED BY '$TLS_PWD' REQUIRE X509;
    GRANT ALL ON $DB.* TO qx_x509@'127.0.0.%'" || return 1
  rm -rf "$QX_WORK"
  mkdir -p "$QX_WORK/home"
  # No option file of the person running the tests.
  export HOME=$QX_WORK/home
  source "$BATS_TEST_DIRNAME/../../../tools/private-mariadb.sh"
  # Its output and bats's descriptor 3 closed: bats waits for whatever holds them.
  if ! mariadb_private_start "$QX_WORK/plain" --skip-ssl >"$QX_WORK/plain-start.log" 2>&1 3>&-; then
    cat "$QX_WORK/plain-start.log" >&2
    return 1
  fi
  export PLAIN_SOCKET=$MARIADB_PRIVATE_SOCKET PLAIN_PORT=$MARIADB_PRIVATE_PORT PLAIN_PWD=$MYSQL_PWD
  export MYSQL_PWD=$TLS_PWD
  root_sql "$PLAIN_SOCKET" "CREATE DATABASE $DB"
}

teardown_file() {
  root_sql "$TLS_SOCKET" "DROP DATABASE IF EXISTS $DB; DROP USER IF EXISTS qx_x509@'127.0.0.%'"
  mariadb_private_stop
  rm -rf "$QX_WORK"
}

# status URL: the tool's --status on URL, stderr apart.
status() {
  run --separate-stderr "$QX" migrate --db "$1" --status
}

# tls PARAMETERS [HOST]: the stage's server over TCP, by 127.0.0.1 unless told.
tls() {
  status "mysql://qx@${2:-127.0.0.1}:$TLS_PORT/$DB$1"
}

# plain PARAMETERS: the server without TLS over TCP.
plain() {
  MYSQL_PWD=$PLAIN_PWD status "mysql://qx@127.0.0.1:$PLAIN_PORT/$DB$1"
}

# with_file LINE... : an option file of those lines in [client]; its path in $file.
with_file() {
  file=$QX_WORK/client.cnf
  printf '[client]\n' >"$file"
  printf '%s\n' "$@" >>"$file"
}

stderr_says() {  # TEXT...
  local text
  for text in "$@"; do
    assert_stderr --partial "$text"
  done
}

refused_saying() {  # TEXT...
  assert_failure 1
  stderr_says "$@"
}

silent_success() {
  assert_success
  assert_stderr ""
}

one_cleartext_warning() {
  assert_success
  assert_stderr "qxencode: warning: the connection is not encrypted"
}

# --- a server with TLS --------------------------------------------------------

@test "TLS: the default refuses a certificate of no known CA, and says how to give one" {
  tls ""
  refused_saying "ssl-mode=VERIFY_IDENTITY" "give the server's CA certificate with ssl-ca=PATH" \
    "or choose another ssl-mode"
}

@test "TLS: the default with the right ssl-ca connects, and says nothing" {
  tls "?ssl-ca=$CA"
  silent_success
}

@test "TLS: a certificate from another CA is refused under VERIFY_IDENTITY" {
  tls "?ssl-mode=VERIFY_IDENTITY&ssl-ca=$OTHER_CA"
  refused_saying "certificate" "ssl-ca=PATH"
}

@test "TLS: a certificate from another CA is refused under VERIFY_CA" {
  tls "?ssl-mode=VERIFY_CA&ssl-ca=$OTHER_CA"
  refused_saying "certificate" "ssl-ca=PATH"
}

@test "TLS: a certificate for another name is refused under VERIFY_IDENTITY" {
  tls "?ssl-ca=$CA" 127.0.0.2
  refused_saying "Validation of SSL server certificate failed" "ssl-mode"
}

@test "TLS: a certificate for another name is taken under VERIFY_CA" {
  tls "?ssl-mode=VERIFY_CA&ssl-ca=$CA" 127.0.0.2
  silent_success
}

@test "TLS: VERIFY_CA without ssl-ca is a usage error" {
  tls "?ssl-mode=VERIFY_CA"
  assert_failure 64
  stderr_says "needs the CA certificate: ssl-ca=PATH"
}

@test "TLS: REQUIRED encrypts without a CA, and says nothing" {
  tls "?ssl-mode=REQUIRED"
  silent_success
}

@test "TLS: PREFERRED encrypts where the server offers TLS, and says nothing" {
  tls "?ssl-mode=PREFERRED"
  silent_success
}

@test "TLS: DISABLED connects in cleartext with one warning" {
  tls "?ssl-mode=DISABLED"
  one_cleartext_warning
}

@test "TLS: a Unix socket needs none, and says nothing" {
  status "mysql://qx@/$DB?socket=$TLS_SOCKET"
  silent_success
}

# --- a server without TLS -----------------------------------------------------

@test "no TLS: the default refuses, and says how to give ssl-ca or choose a mode" {
  plain ""
  refused_saying "SSL is required, but the server does not support it" \
    "give the server's CA certificate with ssl-ca=PATH" "or choose another ssl-mode"
}

@test "no TLS: VERIFY_IDENTITY refuses, and names the other modes" {
  plain "?ssl-mode=VERIFY_IDENTITY&ssl-ca=$CA"
  refused_saying "SSL is required" "choose another ssl-mode in --db"
}

@test "no TLS: VERIFY_CA refuses, and names the modes that allow cleartext" {
  plain "?ssl-mode=VERIFY_CA&ssl-ca=$CA"
  refused_saying "not encrypted, and ssl-mode=VERIFY_CA requires it" "ssl-mode=PREFERRED or DISABLED"
}

@test "no TLS: REQUIRED refuses, and names the modes that allow cleartext" {
  plain "?ssl-mode=REQUIRED"
  refused_saying "not encrypted, and ssl-mode=REQUIRED requires it" "ssl-mode=PREFERRED or DISABLED"
}

@test "no TLS: PREFERRED connects in cleartext with one warning" {
  plain "?ssl-mode=PREFERRED"
  one_cleartext_warning
}

@test "no TLS: DISABLED connects in cleartext with one warning" {
  plain "?ssl-mode=DISABLED"
  one_cleartext_warning
}

@test "no TLS: a Unix socket is exempt, and says nothing" {
  MYSQL_PWD=$PLAIN_PWD status "mysql://qx@localhost/$DB?socket=$PLAIN_SOCKET"
  silent_success
}

# --- option files: read first, the mode of the URL after them ----------------

@test "option file: ssl-verify-server-cert=0 does not switch off the check of the name" {
  with_file "ssl-verify-server-cert=0"
  tls "?ssl-ca=$CA&option-file=$file" 127.0.0.2
  refused_saying "Validation of SSL server certificate failed"
}

@test "option file: ~/.my.cnf's ssl-verify-server-cert=0 does not let the default trust any certificate" {
  with_file "ssl-verify-server-cert=0"
  mkdir -p "$QX_WORK/other-home"
  cp "$file" "$QX_WORK/other-home/.my.cnf"
  HOME=$QX_WORK/other-home tls ""
  refused_saying "certificate" "ssl-ca=PATH"
}

@test "option file: ssl-enforce=0 does not turn REQUIRED into cleartext" {
  with_file "ssl-enforce=0" "ssl-verify-server-cert=0"
  tls "?ssl-mode=REQUIRED&option-file=$file"
  silent_success
}

@test "option file: skip-ssl, ssl=0 or ssl-mode=DISABLED does not turn VERIFY_IDENTITY into cleartext" {
  local line
  for line in skip-ssl ssl=0 ssl-mode=DISABLED; do
    with_file "$line"
    tls "?ssl-ca=$CA&option-file=$file"
    silent_success
  done
}

@test "option file: its ssl-ca does not replace the URL's" {
  with_file "ssl-ca=$CA"
  tls "?ssl-mode=VERIFY_CA&ssl-ca=$OTHER_CA&option-file=$file"
  refused_saying "certificate"
}

@test "option file: its ssl-capath trusts no CA beside the URL's" {
  mkdir -p "$QX_WORK/capath"
  cp "$CA" "$QX_WORK/capath/"
  openssl rehash "$QX_WORK/capath"
  with_file "ssl-capath=$QX_WORK/capath"
  tls "?ssl-mode=VERIFY_CA&ssl-ca=$OTHER_CA&option-file=$file"
  refused_saying "certificate"
}

@test "option file: its ssl-ca is taken where the URL names none" {
  with_file "ssl-ca=$CA"
  tls "?option-file=$file"
  silent_success
}

@test "option file: its restricted-auth does not replace the tool's below VERIFY_IDENTITY" {
  # The tool's list allows mysql_native_password, the account's method.
  with_file "restricted-auth=mysql_clear_password"
  local mode
  for mode in "REQUIRED" "VERIFY_CA&ssl-ca=$CA"; do
    echo "mode: $mode"
    tls "?ssl-mode=$mode&option-file=$file"
    silent_success
  done
}

@test "option file: default-character-set does not change the connection's utf8mb4" {
  root_sql "$TLS_SOCKET" "CREATE TABLE $DB.seen (charset VARCHAR(64)) ENGINE = InnoDB"
  # The file's init-command runs in the tool's session, and tells.
  with_file "default-character-set=latin1" "init-command=INSERT INTO seen VALUES (@@character_set_client)"
  status "mysql://qx@/$DB?socket=$TLS_SOCKET&option-file=$file"
  silent_success
  run root_sql "$TLS_SOCKET" "SELECT charset FROM $DB.seen"
  assert_output --partial utf8mb4
  refute_output --partial latin1
}

@test "option file: protocol=1 (TCP) does not take a socket's URL to TCP" {
  with_file "protocol=1"
  status "mysql://qx@/$DB?socket=$TLS_SOCKET&option-file=$file"
  silent_success
}

# --- client certificates ------------------------------------------------------

@test "client certificate: an account that requires one connects with ssl-cert and ssl-key" {
  status "mysql://qx_x509@127.0.0.1:$TLS_PORT/$DB?ssl-ca=$CA&ssl-cert=$CLIENT_CERT&ssl-key=$CLIENT_KEY"
  silent_success
}

@test "client certificate: without one, that account is refused" {
  status "mysql://qx_x509@127.0.0.1:$TLS_PORT/$DB?ssl-ca=$CA"
  refused_saying "Access denied"
}

@test "client certificate: ssl-cert without ssl-key is a usage error" {
  status "mysql://qx_x509@127.0.0.1:$TLS_PORT/$DB?ssl-ca=$CA&ssl-cert=$CLIENT_CERT"
  assert_failure 64
  stderr_says "ssl-cert and ssl-key in --db go together"
}
