"""The databases a value row's migration runs on: a table t (id, pw) of the
row's values in a store of its own, the --db URL that reaches it, and its
values read back. SQLite through Python's sqlite3; PostgreSQL and MariaDB
through their command-line clients, on the private servers of the database
stage (PGHOST, PGPORT, PGUSER; MARIADB_PRIVATE_SOCKET and MYSQL_PWD), every
value as hex both ways so that no byte depends on a client's escaping."""

import os
import sqlite3
import subprocess


class Sqlite:
    def __init__(self, tmp, name):
        self.path = tmp / (name + ".db")
        self.url = "sqlite:%s" % self.path

    def create(self, values, raw):
        with sqlite3.connect(self.path) as c:
            c.execute("CREATE TABLE t (id INTEGER PRIMARY KEY, pw %s)" % ("BLOB" if raw else "TEXT"))
            c.executemany("INSERT INTO t VALUES (?, ?)",
                          [(i + 1, x if raw else x.decode("latin-1")) for i, x in enumerate(values)])

    def values(self):
        with sqlite3.connect(self.path) as c:
            rows = c.execute("SELECT pw FROM t ORDER BY id").fetchall()
        return [v if isinstance(v, bytes) else v.encode("latin-1") for (v,) in rows]

    def drop(self):
        pass


def _run(argv, sql, env=None):
    p = subprocess.run(argv, input=sql.encode(), capture_output=True, env=env)
    assert p.returncode == 0, "%s: %s" % (argv[0], p.stderr.decode(errors="replace"))
    return p.stdout.decode()


def _hex_rows(text):
    """Values read as 'x' and their hex, so that an empty one is a line too."""
    return [bytes.fromhex(line[1:]) for line in text.split("\n") if line.startswith("x")]


class Postgres:
    def __init__(self, tmp, name):
        assert os.environ.get("PGHOST"), "no PostgreSQL server: PGHOST is not set"
        self.name = "qx_g_%s_%d" % (name, os.getpid())
        self.url = "postgresql:///%s" % self.name

    def psql(self, database, sql):
        return _run(["psql", "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-d", database], sql)

    def create(self, values, raw):
        self.psql("postgres", 'DROP DATABASE IF EXISTS "%s"; CREATE DATABASE "%s";' % (self.name, self.name))
        literal = ("decode('%s', 'hex')" if raw else "convert_from(decode('%s', 'hex'), 'UTF8')")
        rows = ", ".join("(%d, %s)" % (i + 1, literal % x.hex()) for i, x in enumerate(values))
        self.psql(self.name, "CREATE TABLE t (id bigint PRIMARY KEY, pw %s);" % ("bytea" if raw else "text") +
                  ("INSERT INTO t VALUES %s;" % rows if rows else ""))
        self.raw = raw

    def values(self):
        column = "pw" if self.raw else "convert_to(pw, 'UTF8')"
        return _hex_rows(self.psql(self.name, "SELECT 'x' || encode(%s, 'hex') FROM t ORDER BY id;" % column))

    def drop(self):
        self.psql("postgres", 'DROP DATABASE IF EXISTS "%s";' % self.name)


class Mariadb:
    def __init__(self, tmp, name):
        self.socket = os.environ.get("MARIADB_PRIVATE_SOCKET")
        assert self.socket, "no MariaDB server: MARIADB_PRIVATE_SOCKET is not set"
        self.name = "qx_g_%s_%d" % (name, os.getpid())
        self.url = "mysql://qx@/%s?socket=%s" % (self.name, self.socket)

    def client(self, sql):
        return _run(["mariadb", "--no-defaults", "--socket=" + self.socket, "-u", "qx", "-N", "-B", "-r"], sql)

    def create(self, values, raw):
        literal = "X'%s'" if raw else "_utf8mb4 X'%s'"
        rows = ", ".join("(%d, %s)" % (i + 1, literal % x.hex()) for i, x in enumerate(values))
        self.client("DROP DATABASE IF EXISTS `%s`; CREATE DATABASE `%s`; USE `%s`;" % ((self.name,) * 3) +
                    "CREATE TABLE t (id BIGINT PRIMARY KEY, pw %s) ENGINE = InnoDB DEFAULT CHARSET = utf8mb4;"
                    % ("BLOB" if raw else "TEXT") + ("INSERT INTO t VALUES %s;" % rows if rows else ""))

    def values(self):
        return _hex_rows(self.client("SELECT CONCAT('x', HEX(pw)) FROM `%s`.t ORDER BY id;" % self.name))

    def drop(self):
        self.client("DROP DATABASE IF EXISTS `%s`;" % self.name)


STORES = {"sqlite": Sqlite, "postgresql": Postgres, "mariadb": Mariadb}
