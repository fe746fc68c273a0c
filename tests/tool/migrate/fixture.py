#!/usr/bin/python3
"""Tables for the migration tests, in SQLite (Python's sqlite3), PostgreSQL
(psql, with the server's PG* variables) or MariaDB (its mariadb client, as the
user qx with MYSQL_PWD): made, loaded, and checked against the stored forms
that a host calling the library directly gets.

  fixture.py make DIR ROWS                      plaintexts: DIR/text.txt, DIR/alnum.txt
  fixture.py load DB TABLE ROWS COLUMN...         COLUMN: column:type:file:form
  fixture.py check DB TABLE ROWS COLUMN...        COLUMN: column:file:form
  fixture.py crashcheck DB TABLE ROWS COLUMN OLDFILE:FORM NEWFILE:FORM
  fixture.py livecheck DB TABLE ROWS COLUMN PLAN OLDFILE NEWFILE

DB is sqlite:PATH, postgresql://... or mysql://qx@/DATABASE?socket=PATH. type
is text or blob (bytea, BLOB). A
file holds one line per row: text, or the hex of raw bytes (form hex, base64
or raw: how the column holds those bytes); with form argon2id (check and
crashcheck) the plaintexts, which each Argon2id string must verify. Some rows of every value column
are NULL and some empty; the other columns hold quotes, line breaks and
non-ASCII text, and are checked byte for byte.
"""
import base64
import csv
import io
import random
import sqlite3
import subprocess
import sys
import urllib.parse

NULL_MARK = "\\N"


def absent(i, column):
    """None for a present value, else the absent value of row i."""
    h = (i * 7 + sum(map(ord, column))) % 53
    return "null" if h == 0 else ("empty" if h == 1 else None)


def other_columns(i):
    r = random.Random(i)
    name = 'O\'Brien "%d", %s' % (i, r.choice(["ü€", "日本語", "line\nbreak", "a\r\nb", "tab\there", ""]))
    note = "".join(r.choice("abc ,;\"'\\\n\tñ") for _ in range(r.randint(0, 12)))
    return name, note


def make(folder, rows):
    r = random.Random(20261224)
    text_chars = [chr(c) for c in range(32, 127)] + ["é", "ß", "€", "日"]
    alnum = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
    with open(folder + "/text.txt", "w", encoding="utf-8", newline="\n") as t, \
         open(folder + "/alnum.txt", "w", encoding="utf-8", newline="\n") as a:
        for _ in range(rows):
            t.write("".join(r.choice(text_chars) for _ in range(r.randint(1, 30))) + "\n")
            a.write("".join(r.choice(alnum) for _ in range(r.randint(1, 24))) + "\n")


def lines(path):
    with open(path, encoding="utf-8", newline="\n") as f:
        return f.read().split("\n")[:-1]


class Sqlite:
    def __init__(self, path):
        self.db = sqlite3.connect(path)

    def create(self, table, columns):
        cols = ", ".join('"%s" %s' % (c, "BLOB" if t == "blob" else "TEXT") for c, t in columns)
        self.db.execute('CREATE TABLE "%s" (id INTEGER PRIMARY KEY, name TEXT, note TEXT, %s)'
                        % (table, cols))

    def insert(self, table, ncols, rows):
        marks = ", ".join("?" * (ncols + 3))
        self.db.executemany('INSERT INTO "%s" VALUES (%s)' % (table, marks), rows)
        self.db.commit()

    def select(self, sql):
        return self.db.execute(sql).fetchall()

    def rows(self, table, columns):
        """id, name, note and the columns' values (bytes for blobs, str otherwise)."""
        cols = ", ".join('"%s"' % c for c in columns)
        return self.select('SELECT id, name, note, %s FROM "%s" ORDER BY id' % (cols, table))


class Postgres:
    def __init__(self, url):
        self.url = url

    def psql(self, sql, data=None):
        p = subprocess.run(["psql", "-X", "-q", "-v", "ON_ERROR_STOP=1", "-d", self.url, "-c", sql],
                           input=data, capture_output=True)
        if p.returncode != 0:
            sys.exit("psql: " + p.stderr.decode(errors="replace"))
        return p.stdout

    def create(self, table, columns):
        cols = ", ".join('"%s" %s' % (c, "bytea" if t == "blob" else "text") for c, t in columns)
        self.psql('CREATE TABLE "%s" (id bigint PRIMARY KEY, name text, note text, %s)'
                  % (table, cols))
        self.types = dict(columns)

    def insert(self, table, ncols, rows):
        out = io.StringIO()
        w = csv.writer(out, lineterminator="\n")
        for row in rows:
            w.writerow([NULL_MARK if v is None else ("\\x" + v.hex() if isinstance(v, bytes) else v)
                        for v in row])
        self.psql('\\copy "%s" FROM STDIN WITH (FORMAT csv, NULL \'\\N\')' % table,
                  out.getvalue().encode())

    def select(self, sql):
        text = self.psql("\\copy (%s) TO STDOUT WITH (FORMAT csv, NULL '\\N')" % sql).decode()
        return [[None if v == NULL_MARK else v for v in row]
                for row in csv.reader(io.StringIO(text, newline=""))]

    def rows(self, table, columns):
        types = self.select("SELECT a.attname, t.typname FROM pg_attribute a JOIN pg_type t ON "
                            "t.oid = a.atttypid WHERE a.attrelid = '\"%s\"'::regclass" % table)
        bytea = {n for n, t in types if t == "bytea"}
        cols = ", ".join(("encode(\"%s\", 'hex')" if c in bytea else '"%s"') % c for c in columns)
        out = []
        for row in self.select('SELECT id, name, note, %s FROM "%s" ORDER BY id' % (cols, table)):
            vals = [bytes.fromhex(v) if (c in bytea and v is not None) else v
                    for c, v in zip(columns, row[3:])]
            out.append([int(row[0]), row[1], row[2]] + vals)
        return out


class Mariadb:
    """Through the mariadb client, every value as hex both ways, so that no
    byte depends on the client's escaping or the server's sql_mode."""

    def __init__(self, url):
        rest = url[len("mysql://"):]
        self.database = rest[rest.index("/") + 1:rest.index("?")]
        self.socket = urllib.parse.parse_qs(rest[rest.index("?") + 1:])["socket"][0]

    def client(self, sql):
        p = subprocess.run(["mariadb", "--no-defaults", "--socket=" + self.socket, "-u", "qx", "-N",
                            "-B", "-r", "-D", self.database], input=sql.encode(),
                           capture_output=True)
        if p.returncode != 0:
            sys.exit("mariadb: " + p.stderr.decode(errors="replace"))
        return p.stdout.decode()

    def create(self, table, columns):
        cols = ", ".join("`%s` %s" % (c, "BLOB" if t == "blob" else "TEXT") for c, t in columns)
        self.client("CREATE TABLE `%s` (id BIGINT PRIMARY KEY, name TEXT, note TEXT, %s) "
                    "ENGINE = InnoDB DEFAULT CHARSET = utf8mb4" % (table, cols))

    def insert(self, table, ncols, rows):
        def literal(v):
            if v is None:
                return "NULL"
            if isinstance(v, int):
                return str(v)
            if isinstance(v, bytes):
                return "X'%s'" % v.hex()
            return "_utf8mb4 X'%s'" % v.encode().hex()
        sql = []
        for at in range(0, len(rows), 1000):
            values = ", ".join("(%s)" % ", ".join(map(literal, row)) for row in rows[at:at + 1000])
            sql.append("INSERT INTO `%s` VALUES %s;" % (table, values))
        self.client("\n".join(sql))

    def select(self, sql):
        text = self.client(sql)
        return [[None if v == "NULL" else v for v in line.split("\t")]
                for line in text.split("\n") if line != ""]

    def rows(self, table, columns):
        types = dict(self.select("SELECT COLUMN_NAME, DATA_TYPE FROM information_schema.COLUMNS "
                                 "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = '%s'" % table))
        cols = ", ".join("HEX(`%s`)" % c for c in ["name", "note"] + columns)
        out = []
        for row in self.select("SELECT id, %s FROM `%s` ORDER BY id" % (cols, table)):
            vals = [None if v is None else bytes.fromhex(v) for v in row[1:]]
            vals = [v if v is None or (i >= 2 and ("blob" in types[columns[i - 2]] or "binary" in types[columns[i - 2]]))
                    else v.decode() for i, v in enumerate(vals)]
            out.append([int(row[0])] + vals)
        return out


def connect(url):
    if url.startswith("sqlite:"):
        return Sqlite(url[len("sqlite:"):])
    if url.startswith("mysql://"):
        return Mariadb(url)
    return Postgres(url)


def stored(value, form):
    """The column's value as its file line: text, or the hex of raw bytes."""
    if form == "text":
        return value
    if form == "hex":
        return value.lower()
    if form == "base64":
        return base64.b64decode(value, validate=True).hex()
    return value.hex()  # raw


def load(url, table, rows, columns_given):
    columns, files, masks = [], [], []
    for given in columns_given:
        name, kind, path, form = given.split(":")
        name, _, mask = name.partition("@")
        columns.append((name, kind))
        masks.append(mask or name)
        files.append((lines(path), form))
    db = connect(url)
    db.create(table, columns)
    data = []
    for i in range(rows):
        name, note = other_columns(i + 1)
        row = [i + 1, name, note]
        for mask, (values, form) in zip(masks, files):
            a = absent(i + 1, mask)
            v = values[i]
            if form == "raw":
                v = bytes.fromhex(v)
            elif form == "base64":
                v = base64.b64encode(bytes.fromhex(v)).decode()
            row.append(None if a == "null" else ((b"" if form == "raw" else "") if a else v))
        data.append(row)
    db.insert(table, len(columns), data)


def argon2id_of(value, plain):
    """Whether value is an Argon2id string of plain, by Python's argon2 module."""
    from argon2 import Type
    from argon2.exceptions import InvalidHash, VerificationError
    from argon2.low_level import verify_secret
    try:
        return verify_secret(value.encode(), plain.encode(), Type.ID)
    except (InvalidHash, VerificationError):
        return False


def check_row(row, i, col, expected, form):
    """None when the value is right, else a description without the value;
    form argon2id: expected is the plaintext, which the string must verify."""
    value = row[3 + col[0]]
    a = absent(i, col[1])
    if a == "null":
        return None if value is None else "should be NULL"
    if a == "empty":
        return None if value in ("", b"") else "should be empty"
    if form == "argon2id":
        return None if value is not None and argon2id_of(value, expected) else "does not verify"
    try:
        return None if value is not None and stored(value, form) == expected else "differs"
    except Exception as e:  # not in its form at all
        return "unreadable (%s)" % type(e).__name__


def check(url, table, rows, columns_given):
    names, masks, expect = [], [], []
    for given in columns_given:
        name, path, form = given.split(":")
        name, _, mask = name.partition("@")
        names.append(name)
        masks.append(mask or name)
        expect.append((lines(path), form))
    got = connect(url).rows(table, names)
    bad = 0
    if len(got) != rows:
        print("%d rows, not %d" % (len(got), rows))
        return 1
    for i, row in enumerate(got, 1):
        if int(row[0]) != i or (row[1], row[2]) != other_columns(i):
            bad += 1
            if bad <= 5:
                print("row %d: the other columns changed" % i)
        for c, (values, form) in enumerate(expect):
            why = check_row(row, i, (c, masks[c]), values[i - 1], form)
            if why:
                bad += 1
                if bad <= 5:
                    print("row %d, %s: %s" % (i, names[c], why))
    print("%d rows, %d columns: %d wrong" % (rows, len(names), bad))
    return 1 if bad else 0


def record_key(text):
    """The value of a one-column key as the record holds it ("i2:20" is 20)."""
    kind, rest = text[0], text[1:]
    length, _, value = rest.partition(":")
    if len(value) != int(length) or kind not in "irtb":
        sys.exit("the record's key %r is not in its form" % text)
    return value


def crashcheck(url, table, rows, column, old, new):
    """Every row holds the old or the new form, and the record says which."""
    db = connect(url)
    try:
        state = db.select("SELECT last_key, rows_done, state FROM qxencode_migrations WHERE "
                          "table_name = '%s' AND target_column = '%s' ORDER BY id" % (table, column))
    except (SystemExit, sqlite3.OperationalError):
        state = []  # killed before the state table was made
    last = int(record_key(state[-1][0])) if state and state[-1][0] is not None else 0
    done = int(state[-1][1]) if state else 0
    (old_file, old_form), (new_file, new_form) = (s.split(":") for s in (old, new))
    old_values, new_values = lines(old_file), lines(new_file)
    bad = 0
    for row in db.rows(table, [column]):
        i = int(row[0])
        if i > rows:
            continue  # a writer's row beside the migration
        if i <= last:
            why = check_row(row, i, (0, column), new_values[i - 1], new_form)
        else:
            why = check_row(row, i, (0, column), old_values[i - 1], old_form)
        if why:
            bad += 1
            if bad <= 5:
                print("row %d (%s the record's last key %d): %s" %
                      (i, "up to" if i <= last else "after", last, why))
    if done != last and last <= rows:
        print("the record counts %d rows done, its last key is %d" % (done, last))
        bad += 1
    print("record: last key %d; %d rows wrong" % (last, bad))
    return 1 if bad else 0


def livecheck(url, table, rows, column, plan_file, old_file, new_file):
    """After a writer (writer.py) ran beside a migration: how many rows hold
    the old form, the new form, nothing, or anything else, of the line the
    writer last gave them (a row it never wrote: its own line). Prints
    "old N, new N, absent N, wrong N"; exit 1 when a row is wrong."""
    line_of = {i: i for i in range(1, rows + 1)}
    written = set()
    with open(plan_file) as f:
        for entry in f:
            row, line = map(int, entry.split())
            line_of[row] = line
            written.add(row)
    old, new = lines(old_file), lines(new_file)
    column, _, mask = column.partition("@")
    got = {int(r[0]): r[3] for r in connect(url).rows(table, [column])}
    counts = {"old": 0, "new": 0, "absent": 0, "wrong": 0}
    for row, line in sorted(line_of.items()):
        value = got.get(row, "missing")
        if value in (None, "") and row not in written and absent(row, mask or column):
            kind = "absent"
        elif value == old[line - 1]:
            kind = "old"
        elif value == new[line - 1]:
            kind = "new"
        else:
            kind = "wrong"
            if counts["wrong"] < 5:
                print("row %d: neither form of line %d" % (row, line))
        counts[kind] += 1
    print("old %(old)d, new %(new)d, absent %(absent)d, wrong %(wrong)d" % counts)
    return 1 if counts["wrong"] else 0


def main(argv):
    cmd = argv[1]
    if cmd == "make":
        make(argv[2], int(argv[3]))
        return 0
    if cmd == "load":
        load(argv[2], argv[3], int(argv[4]), argv[5:])
        return 0
    if cmd == "check":
        return check(argv[2], argv[3], int(argv[4]), argv[5:])
    if cmd == "livecheck":
        return livecheck(argv[2], argv[3], int(argv[4]), argv[5], argv[6], argv[7], argv[8])
    if cmd == "crashcheck":
        return crashcheck(argv[2], argv[3], int(argv[4]), argv[5], argv[6], argv[7])
    sys.exit(__doc__)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
