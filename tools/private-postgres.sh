# shellcheck shell=bash
# A private PostgreSQL server for one run of the tests or of the benchmark:
# initdb into a fresh folder, listening on a Unix socket in that folder and on
# 127.0.0.1 at a free port, run as the postgres user when we are root (the
# server refuses root). Sourced:
#
#   source tools/private-postgres.sh
#   pg_private_start DIR [SERVER-SETTING...]   # exports PGHOST PGPORT PGUSER PGDATABASE
#   pg_private_stop                            # also set as an EXIT trap by start
#
# Local connections (the socket) are trusted; TCP connections need the
# password of the role qx_pw, PGPRIVATE_PASSWORD, for the tests of password
# handling. Debian's binaries are in /usr/lib/postgresql/15/bin.
pg_private_bin=${PG_BIN:-$(printf '%s\n' /usr/lib/postgresql/*/bin | sort -V | tail -n 1)}
pg_private_dir=

pg_private_as_owner() {
  if ((EUID == 0)); then runuser -u postgres -- "$@"; else "$@"; fi
}

pg_private_start() {
  local dir=$1
  shift
  if [[ ! -x $pg_private_bin/initdb ]]; then
    echo "no PostgreSQL server binaries (package postgresql)"
    return 1
  fi
  rm -rf "$dir"
  mkdir -p "$dir"
  ((EUID == 0)) && chown postgres: "$dir"
  local port
  port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  pg_private_as_owner "$pg_private_bin/initdb" -D "$dir/data" -U postgres -E UTF8 --locale=C.UTF-8 \
    --auth-local=trust --auth-host=scram-sha-256 >"$dir/initdb.log" 2>&1 ||
    { cat "$dir/initdb.log"; return 1; }
  local options="-k $dir -h 127.0.0.1 -p $port"
  for setting in "$@"; do options+=" -c $setting"; done
  pg_private_dir=$dir
  trap pg_private_stop EXIT
  pg_private_as_owner "$pg_private_bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -o "$options" \
    -w -t 60 start >"$dir/pg_ctl.log" 2>&1 ||
    { cat "$dir/pg_ctl.log" "$dir/server.log"; return 1; }
  export PGHOST=$dir PGPORT=$port PGUSER=postgres PGDATABASE=postgres
  export PGPRIVATE_PASSWORD=private-test-password-$$
  "$pg_private_bin/psql" -q -v ON_ERROR_STOP=1 -v pw="$PGPRIVATE_PASSWORD" >/dev/null <<'SQL'
CREATE ROLE qx_pw LOGIN SUPERUSER PASSWORD :'pw';
CREATE DATABASE qx_test;
SQL
}

pg_private_stop() {
  [[ -n $pg_private_dir && -d $pg_private_dir/data ]] || return 0
  pg_private_as_owner "$pg_private_bin/pg_ctl" -D "$pg_private_dir/data" -m fast -w stop \
    >/dev/null 2>&1 || true
  pg_private_dir=
}
