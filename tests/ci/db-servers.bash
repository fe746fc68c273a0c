# shellcheck shell=bash
# The database stage's servers: a private PostgreSQL server and a private
# MariaDB server (tools/private-postgres.sh, tools/private-mariadb.sh) in
# folders under DIR, with the settings the tests expect. Run, it starts both,
# runs COMMAND with their environment and stops them however COMMAND ends:
#
#   bash tests/ci/db-servers.bash DIR COMMAND...
#   bash tests/ci/db-servers.bash build-ci/databases cmake --workflow --preset databases
#
# Sourced (by tests/ci/35-databases.sh), `db_server_start postgresql|mariadb
# DIR` starts one, with its log in DIR/NAME-start.log. Either way the servers
# stop on exit, an interrupted one too.
_db_servers_tools=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../tools" && pwd)
# shellcheck source=../../tools/private-postgres.sh
source "$_db_servers_tools/private-postgres.sh"
# shellcheck source=../../tools/private-mariadb.sh
source "$_db_servers_tools/private-mariadb.sh"
# An interrupt ends the shell by exit, which runs the EXIT trap that stops them.
trap 'exit 130' INT
trap 'exit 143' TERM HUP

db_server_start() {
  local server=$1 dir=$2 log=$2/$1-start.log
  mkdir -p "$dir"
  case $server in
    postgresql)
      echo "-- PostgreSQL server in $dir/pg"
      # The server is not what is tested: a crash of the client is, so the
      # server need not write through to the disk.
      pg_private_start "$dir/pg" fsync=off synchronous_commit=off full_page_writes=off \
        >"$log" 2>&1 || { cat "$log"; return 1; }
      echo "   PGHOST=$PGHOST PGPORT=$PGPORT"
      ;;
    mariadb)
      echo "-- MariaDB server in $dir/mariadb"
      # Defaults the tool's session must not inherit: a non-strict sql_mode
      # that also changes what quotes and backslashes mean, MyISAM (no
      # transactions) for new tables, REPEATABLE READ. Nor need this server
      # write through.
      mariadb_private_start "$dir/mariadb" --sql-mode=ANSI_QUOTES,NO_BACKSLASH_ESCAPES \
        --default-storage-engine=MyISAM --transaction-isolation=REPEATABLE-READ \
        --innodb-flush-log-at-trx-commit=0 --innodb-doublewrite=0 --innodb-buffer-pool-size=256M \
        >"$log" 2>&1 || { cat "$log"; return 1; }
      echo "   MARIADB_PRIVATE_SOCKET=$MARIADB_PRIVATE_SOCKET MARIADB_PRIVATE_PORT=$MARIADB_PRIVATE_PORT"
      ;;
    *)
      echo "no such server: $server"
      return 1
      ;;
  esac
}

if [[ ${BASH_SOURCE[0]} == "$0" ]]; then
  set -u
  if (($# < 2)); then
    echo "usage: bash tests/ci/db-servers.bash DIR COMMAND..."
    exit 2
  fi
  dir=$(realpath -m "$1")
  shift
  for server in postgresql mariadb; do
    db_server_start "$server" "$dir" || exit 1
  done
  # In the background, so that a signal is handled at once rather than when
  # the command ends; the command is told too (it ignores SIGINT there).
  "$@" &
  command_pid=$!
  trap 'kill -TERM "$command_pid" 2>/dev/null; exit 130' INT
  trap 'kill -TERM "$command_pid" 2>/dev/null; exit 143' TERM HUP
  wait "$command_pid"
fi
