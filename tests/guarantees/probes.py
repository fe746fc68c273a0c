"""Command rows of the guarantee table on the tool: the generic one (a
command line, its input and what it must give) and the probes of what a
process leaves (bindings, RUNPATH, a terminal, memory)."""

import os
import pathlib
import pty
import re
import select
import sqlite3
import subprocess
import threading
import time

import pytest

from tool_run import is_sanitized, memory_matches, run


def generated(shape):
    """Inputs too large to write into the table."""
    kind = shape["kind"]
    if kind == "empty-fields":
        return (b"," * (shape["fields"] - 1) + b"\n") * shape["rows"]
    if kind == "long-line":
        return b"a" * shape["bytes"] + b"\n"
    if kind == "lines":
        first = (shape["first"] + "\n").encode() if "first" in shape else b""
        return first + b"".join(shape["pattern"].format(i).encode() + b"\n"
                                for i in range(1, shape["count"] + 1))
    raise ValueError("unknown input kind " + kind)


def prepared(tmp, row, args):
    """The row's files and database in tmp, and its arguments with $TMP and
    $DB in their places."""
    tmp.mkdir(parents=True, exist_ok=True)
    for name, content in row.get("files", {}).items():
        (tmp / name).write_bytes(content.encode())
    db = tmp / "store.db"
    if "sqlite" in row.row:
        with sqlite3.connect(db) as c:
            c.executescript(row.get("sqlite"))
    return [a.replace("$TMP", str(tmp)).replace("$DB", "sqlite:%s" % db) for a in args]


def stdin_of(row):
    if "input_hex" in row.row:
        return bytes.fromhex(row.get("input_hex"))
    if "input_gen" in row.row:
        return generated(row.get("input_gen"))
    return row.get("input", "").encode()


def check_outcome(row, r, sanitized):
    if "status_in" in row.row:
        assert r.status in row.get("status_in"), r
    else:
        assert r.status == row.get("status", 0), r
    for w in row.get("words", []):
        assert w.encode() in r.err + r.out, "%r not said: %r" % (w, r)
    for w in row.get("absent", []):
        assert w.encode() not in r.err + r.out, "%r shown: %r" % (w, r)
    if "stdout" in row.row:
        assert r.out == row.get("stdout").encode(), r
    if "peak_mib" in row.row and not sanitized:
        assert r.peak_kib is not None and r.peak_kib <= row.get("peak_mib") * 1024, \
            "peak %s KiB over %s MiB: %r" % (r.peak_kib, row.get("peak_mib"), r)


def run_command(qx, tmp, row, args, sanitized):
    argv = [qx] + prepared(tmp, row, args)
    limit = None if sanitized else row.get("rlimit_as_mib")
    r = run(argv, stdin_of(row), env=row.get("env"), close=row.get("close", []),
            stdout_to=row.get("stdout_to"), rlimit_as_mib=limit,
            timeout=row.get("timeout", 120), measure_peak="peak_mib" in row.row)
    check_outcome(row, r, sanitized)


def check(probe, qx, test_hooks, tmp, row):
    {"bindings": bindings, "runpath": runpath, "test-hook": test_hook, "terminal": terminal,
     "residue": residue}[probe](qx, test_hooks, tmp, row)


def bindings(qx, test_hooks, tmp, row):
    # ld.so's statistics: relocations done at start, and all of them at exit.
    if is_sanitized(qx):
        pytest.skip("a sanitizer's runtime looks up symbols as it runs")
    argv = [qx] + prepared(tmp, row, row.get("args"))
    r = run(argv, stdin_of(row), env={"LD_DEBUG": "statistics"})
    text = r.err.decode("latin-1")
    start = re.findall(r"^\s*\d+:\s+number of relocations: (\d+)$", text, re.M)
    final = re.findall(r"final number of relocations: (\d+)$", text, re.M)
    assert start and final, r
    assert final[-1] == start[-1], "%s bound lazily after start" % (int(final[-1]) - int(start[-1]))


def runpath(qx, test_hooks, tmp, row):
    dynamic = subprocess.run(["readelf", "-d", qx], capture_output=True, text=True).stdout
    paths = re.findall(r"\((?:RUNPATH|RPATH)\).*\[(.*)\]", dynamic)
    for p in paths:
        assert "" not in p.split(":"), "an empty element, the current directory: [%s]" % p


def test_hook(qx, test_hooks, tmp, row):
    if test_hooks:
        pytest.skip("a test build carries the crash tests' hook")
    assert b"QXENCODE_TEST_KILL_AT_COMMIT" not in pathlib.Path(qx).read_bytes()


def terminal(qx, test_hooks, tmp, row):
    """Standard input and standard error on a terminal, what is typed
    written to it; the run must end, and draw nothing among the text."""
    master, slave = pty.openpty()
    # With output_on_terminal, what is written goes to the same terminal.
    out_to = slave if row.get("output_on_terminal") else subprocess.PIPE
    p = subprocess.Popen([qx] + row.get("args"), stdin=slave, stderr=slave, stdout=out_to,
                         env=dict(os.environ, **row.get("env", {})))
    os.close(slave)
    shown = b""
    for text in row.get("type"):
        os.write(master, text.encode())
        time.sleep(row.get("pause", 0.6))
    try:
        out, _ = p.communicate(timeout=row.get("timeout", 5))
    except subprocess.TimeoutExpired:
        p.kill()
        out, _ = p.communicate()
        pytest.fail("the run did not end at the Ctrl-D after a line")
    finally:
        while select.select([master], [], [], 0.1)[0]:
            try:
                shown += os.read(master, 4096)
            except OSError:
                break
        os.close(master)
    assert p.returncode == row.get("status", 0)
    if row.get("output_on_terminal"):
        assert row.get("stdout").encode() in shown.replace(b"\r\n", b"\n"), shown
    else:
        assert out == row.get("stdout").encode()
    for w in row.get("absent", []):
        assert w.encode() not in shown, "%r drawn on the terminal: %r" % (w, shown)


def residue(qx, test_hooks, tmp, row):
    """The plaintexts written are nowhere in the process's memory while it
    waits for more input through a pipe."""
    if os.geteuid() != 0:
        pytest.skip("reading another process's memory needs root")
    if is_sanitized(qx):
        pytest.skip("a sanitizer keeps freed memory in quarantine, unwiped")
    data = stdin_of(row)
    marker = re.compile(row.get("marker").encode())
    want = row.get("lines")
    p = subprocess.Popen([qx] + row.get("args"), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL)
    got = []
    reader = threading.Thread(target=lambda: got.extend(p.stdout.readline() for _ in range(want)))
    reader.start()
    p.stdin.write(data)
    p.stdin.flush()
    try:
        reader.join(30)
        assert len(got) == want, "the lines are not written while the input is open"
        time.sleep(0.3)
        # Lines read and not yet converted are still input; those written
        # must be nowhere.
        found, _ = memory_matches(p.pid, marker)
        hits = [n for n in found if int(n) <= len(got)]
    finally:
        p.kill()
        p.wait(30)
    assert not hits, "%d copies of plaintexts written left in memory" % len(hits)
