"""Running the qxencode tool for the guarantee table: one process, its
input, environment and descriptors as a row asks, and what it left."""

import csv
import io
import os
import pathlib
import re
import resource
import subprocess
import tempfile


class Ran:
    def __init__(self, status, out, err, peak_kib=None):
        self.status, self.out, self.err, self.peak_kib = status, out, err, peak_kib

    def text(self):
        return (self.out + self.err).decode("utf-8", "replace")

    def __repr__(self):
        return "status %s, stdout %r, stderr %r" % (self.status, self.out[:300], self.err[:600])


def run(argv, stdin=b"", env=None, close=(), stdout_to=None, rlimit_as_mib=None, timeout=120,
        measure_peak=False):
    """Runs argv with stdin given; close: descriptors closed when it starts."""
    full_env = dict(os.environ)
    full_env.update(env or {})
    peak_file = None
    if measure_peak:
        peak_file = tempfile.NamedTemporaryFile(delete=False)
        argv = ["/usr/bin/time", "-f", "%M", "-o", peak_file.name] + list(argv)

    def start():
        if rlimit_as_mib:
            limit = rlimit_as_mib << 20
            resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
        for fd in close:
            os.close(fd)

    out_target = subprocess.PIPE
    if stdout_to is not None:
        out_target = open(stdout_to, "wb")
    p = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=out_target,
                         stderr=subprocess.PIPE if 2 not in close else subprocess.DEVNULL,
                         env=full_env, preexec_fn=start)
    try:
        out, err = p.communicate(stdin, timeout=timeout)
    except subprocess.TimeoutExpired:
        p.kill()
        out, err = p.communicate()
        return Ran("timeout", out or b"", err or b"")
    finally:
        if stdout_to is not None:
            out_target.close()
    peak = None
    if peak_file is not None:
        text = pathlib.Path(peak_file.name).read_text().split()
        os.unlink(peak_file.name)
        peak = int(text[-1]) if text and text[-1].isdigit() else None
    return Ran(p.returncode, out or b"", err or b"", peak)


def csv_of(fields_per_row):
    """A CSV table of byte fields (RFC 4180), each quoted where it needs it:
    a first field may start the file, as a byte-order mark would."""
    def field(f):
        if any(c in f for c in b',"\r\n'):
            return b'"' + f.replace(b'"', b'""') + b'"'
        return f
    return b"".join(b",".join(field(f) for f in row) + b"\n" for row in fields_per_row)


def rows_of(data):
    """The rows of a CSV output, fields as bytes."""
    text = data.decode("latin-1")
    return [[f.encode("latin-1") for f in r] for r in csv.reader(io.StringIO(text, newline=""))]


def is_sanitized(binary):
    """A sanitizer's runtime sets its own memory peak and address space."""
    data = pathlib.Path(binary).read_bytes()
    return b"__asan_init" in data or b"__tsan_init" in data


def memory_matches(pid, pattern):
    """What pattern (a compiled bytes regex; its first group, if it has one)
    finds in every mapping of the process that can be read, and how many
    bytes were read. A sanitizer's reserved ranges of terabytes are left
    out. Reading another process's memory needs root."""
    found, read, step = [], 0, 1 << 20
    with open("/proc/%d/maps" % pid) as maps, open("/proc/%d/mem" % pid, "rb", 0) as mem:
        for line in maps:
            m = re.match(r"([0-9a-f]+)-([0-9a-f]+) r", line)
            if not m or "[vvar]" in line or "[vsyscall]" in line:
                continue
            start, end = int(m.group(1), 16), int(m.group(2), 16)
            if end - start > 1 << 32:
                continue
            tail = b""
            for at in range(start, end, step):
                try:
                    mem.seek(at)
                    block = tail + mem.read(min(step, end - at))
                except OSError:
                    tail = b""
                    continue
                read += len(block) - len(tail)
                found += [x.group(1) if pattern.groups else x.group(0)
                          for x in pattern.finditer(block)]
                tail = block[-64:]
    return found, read
