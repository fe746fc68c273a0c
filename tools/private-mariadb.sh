# shellcheck shell=bash
# A private MariaDB server for one run of the tests or of the benchmark:
# mariadb-install-db into a fresh folder, mariadbd listening on a Unix socket
# in that folder and on 127.0.0.1 at a free port, run as the mysql user when we
# are root, reading no option file of the machine, with TLS from a CA made for
# the run. Sourced:
#
#   source tools/private-mariadb.sh
#   mariadb_private_start DIR [SERVER-OPTION...]
#   mariadb_private_stop                       # also set as an EXIT trap by start
#
# start exports MARIADB_PRIVATE_SOCKET, _PORT (on 127.0.0.1 and 127.0.0.2),
# _CA (the CA of the server's certificate, whose name is the address
# 127.0.0.1 only), _OTHER_CA (a CA that signed nothing of it), _CLIENT_CERT
# and _CLIENT_KEY (a client's certificate from _CA), and the test user qx
# with its password MYSQL_PWD.
# qx may do anything to databases whose names start with qx_; root reaches
# the server over the socket only (the socket plugin), as `mariadb_private_root`.
mariadb_private_pid=

mariadb_private_root() {
  /usr/bin/mariadb --no-defaults --socket="$MARIADB_PRIVATE_SOCKET" -u root "$@"
}

# A CA and a certificate it signed for 127.0.0.1; another CA for the refusals.
mariadb_private_tls() {
  local tls=$1
  mkdir -p "$tls"
  (
    cd "$tls" || exit 1
    for ca in ca other-ca; do
      openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
        -subj "/CN=qxencode test $ca" -keyout "$ca-key.pem" -out "$ca.pem" || exit 1
    done
    openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
      -subj "/CN=qxencode test server" -keyout server-key.pem -out server.csr || exit 1
    printf 'subjectAltName = IP:127.0.0.1\n' >server.ext
    openssl x509 -req -in server.csr -CA ca.pem -CAkey ca-key.pem -CAcreateserial -days 2 \
      -extfile server.ext -out server.pem || exit 1
    # A client's certificate, for accounts that REQUIRE X509.
    openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
      -subj "/CN=qxencode test client" -keyout client-key.pem -out client.csr || exit 1
    openssl x509 -req -in client.csr -CA ca.pem -CAkey ca-key.pem -CAcreateserial -days 2 \
      -out client.pem || exit 1
  ) >"$tls/openssl.log" 2>&1 || { cat "$tls/openssl.log"; return 1; }
}

mariadb_private_start() {
  local dir=$1
  shift
  if [[ ! -x /usr/sbin/mariadbd || ! -x /usr/bin/mariadb-install-db ]]; then
    echo "no MariaDB server binaries (package mariadb-server)"
    return 1
  fi
  rm -rf "$dir"
  mkdir -p "$dir"
  mariadb_private_tls "$dir/tls" || return 1
  local user=()
  if ((EUID == 0)); then
    chown -R mysql: "$dir"
    user=(--user=mysql)
  fi
  local port
  port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  /usr/bin/mariadb-install-db --no-defaults "${user[@]}" --datadir="$dir/data" \
    --auth-root-authentication-method=socket --skip-test-db --skip-name-resolve \
    >"$dir/install-db.log" 2>&1 || { cat "$dir/install-db.log"; return 1; }
  # Beside an EXIT trap already set (tools/private-postgres.sh's).
  local previous
  previous=$(trap -p EXIT)
  previous=${previous#trap -- \'}
  previous=${previous%\' EXIT}
  # shellcheck disable=SC2064 # the earlier trap is read now, on purpose
  trap "mariadb_private_stop; $previous" EXIT
  /usr/sbin/mariadbd --no-defaults "${user[@]}" --datadir="$dir/data" --socket="$dir/mysqld.sock" \
    --port="$port" --bind-address=127.0.0.1,127.0.0.2 --skip-name-resolve --pid-file="$dir/mysqld.pid" \
    --log-error="$dir/server.log" --ssl-ca="$dir/tls/ca.pem" --ssl-cert="$dir/tls/server.pem" \
    --ssl-key="$dir/tls/server-key.pem" "$@" >"$dir/mariadbd.out" 2>&1 &
  mariadb_private_pid=$!
  export MARIADB_PRIVATE_SOCKET=$dir/mysqld.sock MARIADB_PRIVATE_PORT=$port
  export MARIADB_PRIVATE_CA=$dir/tls/ca.pem MARIADB_PRIVATE_OTHER_CA=$dir/tls/other-ca.pem
  export MARIADB_PRIVATE_CLIENT_CERT=$dir/tls/client.pem MARIADB_PRIVATE_CLIENT_KEY=$dir/tls/client-key.pem
  local i
  for ((i = 0; i < 600; i++)); do
    mariadb_private_root -e "SELECT 1" >/dev/null 2>&1 && break
    if ! kill -0 "$mariadb_private_pid" 2>/dev/null; then
      cat "$dir/server.log"
      return 1
    fi
    sleep 0.1
  done
  ((i < 600)) || { cat "$dir/server.log"; return 1; }
  export MYSQL_PWD=private-mariadb-password-$$
  mariadb_private_root <<SQL
CREATE USER qx@localhost IDENTIFIED BY '$MYSQL_PWD';
CREATE USER qx@'127.0.0.%' IDENTIFIED BY '$MYSQL_PWD';
GRANT ALL ON \`qx\\_%\`.* TO qx@localhost;
GRANT ALL ON \`qx\\_%\`.* TO qx@'127.0.0.%';
GRANT PROCESS ON *.* TO qx@localhost;
SQL
}

mariadb_private_stop() {
  [[ -n $mariadb_private_pid ]] || return 0
  kill -TERM "$mariadb_private_pid" 2>/dev/null || true
  local i
  for ((i = 0; i < 600; i++)); do
    kill -0 "$mariadb_private_pid" 2>/dev/null || break
    sleep 0.1
  done
  # Gone by then, as a rule: neither is a failure (the benchmark runs with set -e).
  kill -KILL "$mariadb_private_pid" 2>/dev/null || true
  wait "$mariadb_private_pid" 2>/dev/null || true
  mariadb_private_pid=
}
