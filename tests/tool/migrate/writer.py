#!/usr/bin/python3
"""An application writing while a migration runs: COUNT statements, each its
own transaction, that update random rows of TABLE (ids 1 to ROWS) or insert
rows after them, with values taken from the lines of OLDFILE (the old form of
the plaintexts of the same line numbers). Each statement may wait for a lock
up to TIMEOUT seconds; one that waits longer is counted as failed.

  writer.py DB TABLE COLUMN ROWS COUNT OLDFILE PLAN [TIMEOUT] [PAUSE] [beyond]

With beyond, it writes only rows after ROWS: those it inserts, then updates.

DB is sqlite:PATH, postgresql://... or mysql://qx@/DATABASE?socket=PATH. PLAN receives one line per statement
done, "ID LINE": the row, and the line of OLDFILE it now holds. The last line
of the output is "N written, M failed, longest wait S s"; the exit status is 1
when any failed.
"""
import random
import signal
import sqlite3
import subprocess
import sys
import time
import urllib.parse


# SIGTERM stops it between two statements, so that PLAN holds every one done.
stopped = []
signal.signal(signal.SIGTERM, lambda *_: stopped.append(True))


def plan(rows, count, seed, beyond):
    r = random.Random(seed)
    next_id = rows + 1
    for _ in range(count):
        if stopped:
            return
        line = r.randint(1, rows)
        if r.random() < 0.2 or (beyond and next_id == rows + 1):
            yield "insert", next_id, line
            next_id += 1
        else:
            yield "update", r.randint(rows + 1, next_id - 1) if beyond else r.randint(1, rows), line


def statement(kind, table, column, row, value):
    if kind == "insert":
        return 'INSERT INTO "%s" (id, "%s") VALUES (%d, \'%s\')' % (table, column, row, value)
    return 'UPDATE "%s" SET "%s" = \'%s\' WHERE id = %d' % (table, column, value, row)


def run_sqlite(path, table, column, steps, old, timeout, pause, done):
    db = sqlite3.connect(path, timeout=timeout, isolation_level=None)
    failed, longest = 0, 0.0
    for kind, row, line in steps:
        start = time.monotonic()
        try:
            db.execute(statement(kind, table, column, row, old[line - 1]))
            done(row, line)
        except sqlite3.OperationalError:
            failed += 1
        longest = max(longest, time.monotonic() - start)
        time.sleep(pause)
    return failed, longest


def run_postgres(url, table, column, steps, old, timeout, pause, done):
    command = ["psql", "-X", "-q", "-A", "-t", "-d", url]
    return run_session(command, "SET lock_timeout = '%dms';\n" % int(timeout * 1000), table,
                       column, steps, old, pause, done)


def run_mariadb(url, table, column, steps, old, timeout, pause, done):
    rest = url[len("mysql://"):]
    database = rest[rest.index("/") + 1:rest.index("?")]
    socket = urllib.parse.parse_qs(rest[rest.index("?") + 1:])["socket"][0]
    command = ["mariadb", "--no-defaults", "--socket=" + socket, "-u", "qx", "-N", "-B", "-r",
               "--unbuffered", "--force", "-D", database]
    # Whole seconds: the server's lock wait timeout.
    setup = ("SET SESSION sql_mode = 'ANSI_QUOTES', innodb_lock_wait_timeout = %d;\n"
             % max(1, round(timeout)))
    return run_session(command, setup, table, column, steps, old, pause, done)


def run_session(command, setup, table, column, steps, old, pause, done):
    # One session, as an application's connection; each statement reports
    # its time, and a lock held longer than the timeout fails it.
    p = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT, text=True, bufsize=1)
    p.stdin.write(setup)
    failed, longest = 0, 0.0
    for kind, row, line in steps:
        start = time.monotonic()
        p.stdin.write(statement(kind, table, column, row, old[line - 1]) + ";\nSELECT 'ack';\n")
        p.stdin.flush()
        said = []
        while True:
            answer = p.stdout.readline()
            if answer == "" or answer.strip() == "ack":
                break
            said.append(answer)
        if said:
            failed += 1
        else:
            done(row, line)
        longest = max(longest, time.monotonic() - start)
        time.sleep(pause)
    p.stdin.close()
    p.wait()
    return failed, longest


def main(argv):
    if len(argv) < 8:
        sys.exit(__doc__)
    url, table, column, rows, count, old_file, plan_file = argv[1:8]
    timeout = float(argv[8]) if len(argv) > 8 else 10.0
    pause = float(argv[9]) if len(argv) > 9 else 0.003
    with open(old_file, encoding="utf-8") as f:
        old = f.read().split("\n")
    beyond = len(argv) > 10 and argv[10] == "beyond"
    steps = plan(int(rows), int(count), 20261224, beyond)
    with open(plan_file, "w") as out:
        def done(row, line):
            out.write("%d %d\n" % (row, line))
            out.flush()
        if url.startswith("sqlite:"):
            failed, longest = run_sqlite(url[7:], table, column, steps, old, timeout, pause, done)
        elif url.startswith("mysql://"):
            failed, longest = run_mariadb(url, table, column, steps, old, timeout, pause, done)
        else:
            failed, longest = run_postgres(url, table, column, steps, old, timeout, pause, done)
    with open(plan_file) as f:
        written = sum(1 for _ in f)
    print("%d written, %d failed, longest wait %.2f s" % (written, failed, longest))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
