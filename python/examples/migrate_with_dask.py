#!/usr/bin/env python3
"""Re-encodes one column of a partitioned CSV data set on a Dask cluster.

    migrate_with_dask.py 'users-*.csv' out/ --column password --from aes --to cbc \
        --from-key-env OLD_KEY --to-key-file /run/keys/new

Each partition is converted by a worker process with qxencodecli: a
LocalCluster of one single-threaded worker process per core by default, or
the workers of an existing scheduler given by --scheduler tcp://HOST:PORT.
Processes rather than threads, because every call holds the interpreter for
part of its time, and the Hs conversions (--to hs) hold one lock per process.

Keys never travel with the tasks: each worker reads them from its own
environment variable or file, so with --scheduler every worker needs the same
variables or files (a LocalCluster's workers inherit this process's
environment). Raw forms (des, digest, aes) are read and written as lower-case
hex, or as Base64 with --format base64. Empty fields stay empty. Every new
value is proven (decoded again) before it is written; a refused value stops
the run with a message that names its file and row, never the value. The
output is one CSV file per partition, part-00000.csv, ..., in input order.
"""

from __future__ import annotations

import argparse
import base64
import os
import sys
import time
from typing import Callable, Dict, Optional, Sequence, Tuple

import qxencodecli as qx

METHODS = {"des": qx.Method.DES, "digest": qx.Method.DIGEST, "aes": qx.Method.AES,
           "base64": qx.Method.BASE64, "letters": qx.Method.LETTERS, "cbc": qx.Method.CBC}
RAW = (qx.Method.DES, qx.Method.DIGEST, qx.Method.AES)
HS = "hs"

# A key source: ("env", NAME), ("file", PATH), ("default", "") or None.
KeySource = Optional[Tuple[str, str]]

_keys: Dict[KeySource, object] = {}


def read_key(source: KeySource) -> object:
    """The key of a source, read once per worker process."""
    if source is None:
        return None
    if source not in _keys:
        kind, where = source
        if kind == "default":
            value: object = qx.DEFAULT_KEY
        elif kind == "env":
            if where not in os.environ:
                raise KeyError(f"environment variable {where} is not set on this worker")
            value = os.environb[where.encode()] if os.name != "nt" else os.environ[where]
        else:
            with open(where, "rb") as f:
                value = f.read()
            if value.endswith(b"\n"):
                value = value[:-2] if value.endswith(b"\r\n") else value[:-1]
        _keys[source] = value
    return _keys[source]


def read_hs_key(source: KeySource) -> Optional[Tuple[int, int]]:
    """An Hs key pair "first:second" (hex words) from its source, or None for the built-in one."""
    if source is None:
        return None
    text = read_key(source)
    try:
        first, second = (text.decode() if isinstance(text, bytes) else str(text)).split(":")
        return int(first, 16), int(second, 16)
    except ValueError:
        # The text is a secret: say where it came from, not what it was.
        raise ValueError(f"{source[0]} {source[1]}: an Hs key pair is two hex words "
                         "first:second") from None


def _raw_reader(form: str) -> Callable[[str], bytes]:
    if form == "hex":
        return bytes.fromhex
    return lambda text: base64.b64decode(text, validate=True)


def _raw_writer(form: str) -> Callable[[bytes], str]:
    if form == "hex":
        return bytes.hex
    return lambda data: base64.b64encode(data).decode("ascii")


class RefusedValue(ValueError):
    """A value that was not converted; the message names its place, never the value."""


def converter(job: dict) -> Callable[[str], str]:
    """The conversion of one field, as the job describes it.

    Every new value is proven before it is written: decoded again (the Hs
    form: made again by a second route through the library), it must give
    the plaintext of the old one. A value that a method cannot give back
    (letters: anything but letters and digits; cbc and the Hs form: a zero
    byte) is refused rather than written changed.
    """
    from_m = qx.Method(job["from"])
    from_key = read_key(job["from_key"])
    read = _raw_reader(job["format"]) if from_m in RAW else (lambda text: text)
    # Refuses, before any value, a key that is missing or that a method cannot take.
    qx.encode(from_m, b"probe", from_key, strict=False)
    if job["to"] == HS:
        hs_key = read_hs_key(job["hs_key"])

        def to_hs(value: str) -> str:
            old = read(value)
            # Refuses a password with a NUL among its first 8 bytes, which the form would cut.
            form = qx.to_hs(old, from_m, from_key, hs_key)
            plain = qx.decode(from_m, old, from_key)
            # The first call has refused a NUL already.
            if qx.to_hs(qx.encode(qx.Method.BASE64, plain), qx.Method.BASE64, None,
                        hs_key, strict=False) != form:
                raise RefusedValue("the Hs form made a second way differs: not written")
            return form
        return to_hs
    to_m = qx.Method(job["to"])
    to_key = read_key(job["to_key"])
    qx.encode(to_m, b"probe", to_key, strict=False)
    write = _raw_writer(job["format"]) if to_m in RAW else (lambda form: form)

    def convert(value: str) -> str:
        old = read(value)
        new = qx.reencode(old, from_m, to_m, from_key, to_key)
        plain = qx.decode(from_m, old, from_key)
        if to_m == qx.Method.DIGEST:
            proven = qx.encode(to_m, plain) == new
        else:
            proven = qx.decode(to_m, new, to_key) == plain
        if not proven:
            raise RefusedValue(f"method {to_m.name.lower()} cannot give this value back: it "
                               "would change")
        return write(new)
    return convert


def convert_partition(frame, column: str, job: dict, partition_info=None):
    """One partition with ``column`` converted; the other columns unchanged."""
    convert = converter(job)
    part = partition_info["number"] if partition_info else 0
    converted = []
    for row, value in enumerate(frame[column]):
        try:
            converted.append(convert(value) if value else value)
        except (ValueError, qx.QXError) as error:
            # The data row's place in its output file, part-NNNNN.csv, counts from 1.
            raise RefusedValue(f"part-{part:05d}.csv, row {row + 1}: {error}") from None
    out = frame.copy()
    out[column] = converted
    return out


def start_local_cluster(workers: int):
    """A LocalCluster of ``workers`` single-threaded worker processes, and its client."""
    from dask.distributed import Client, LocalCluster
    cluster = LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                           dashboard_address=None, host="127.0.0.1")
    return cluster, Client(cluster)


def migrate(pattern: str, output: str, column: str, job: dict, client,
            blocksize: Optional[str] = "64MB") -> int:
    """Converts ``column`` of the CSV files matching ``pattern`` into ``output``; returns the row
    count."""
    import dask.dataframe as dd
    frame = dd.read_csv(pattern, dtype=str, keep_default_na=False, blocksize=blocksize)
    if column not in frame.columns:
        raise KeyError(f"no column {column!r} in {pattern}")
    converted = frame.map_partitions(convert_partition, column, job, meta=frame)
    os.makedirs(output, exist_ok=True)
    names = os.path.join(output, "part-*.csv")
    writes = converted.to_csv(names, index=False, name_function=lambda i: f"{i:05d}",
                              compute=False)
    # One graph: each partition is converted once, then written and counted.
    *_, rows = client.gather(client.compute([*writes, converted.shape[0]]))
    return int(rows)


def _method(text: str):
    if text == HS:
        return HS
    if text.isdigit() and int(text) in set(int(m) for m in METHODS.values()):
        return int(text)
    if text in METHODS:
        return int(METHODS[text])
    raise argparse.ArgumentTypeError(f"unknown method {text!r}: {', '.join(METHODS)}, or a code")


def _key_source(args: argparse.Namespace, prefix: str) -> KeySource:
    env, path = getattr(args, f"{prefix}_key_env"), getattr(args, f"{prefix}_key_file")
    if getattr(args, f"{prefix}_default_key", False):
        return ("default", "")
    if env:
        return ("env", env)
    if path:
        return ("file", os.path.abspath(path))
    return None


def parse_args(argv: Sequence[str]) -> argparse.Namespace:
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("input", help="CSV file or glob pattern (quote it), with a header row")
    p.add_argument("output", help="folder for the converted part-NNNNN.csv files")
    p.add_argument("--column", required=True, help="name of the column to convert")
    p.add_argument("--from", dest="from_method", required=True, type=_method)
    p.add_argument("--to", dest="to_method", required=True, type=_method,
                   help="a method, or 'hs' for the 24-digit Hs form")
    for prefix in ("from", "to"):
        group = p.add_mutually_exclusive_group()
        group.add_argument(f"--{prefix}-key-env", metavar="NAME",
                           help=f"environment variable holding the {prefix} key")
        group.add_argument(f"--{prefix}-key-file", metavar="PATH",
                           help=f"file holding the {prefix} key (trailing newline dropped)")
        group.add_argument(f"--{prefix}-default-key", action="store_true",
                           help=f"the library's built-in {prefix} key")
    hs = p.add_mutually_exclusive_group()
    hs.add_argument("--hs-key-env", metavar="NAME", help="variable holding 'first:second'")
    hs.add_argument("--hs-key-file", metavar="PATH", help="file holding 'first:second'")
    p.add_argument("--format", choices=("hex", "base64"), default="hex",
                   help="form of the raw values of des, digest and aes")
    where = p.add_mutually_exclusive_group()
    where.add_argument("--scheduler", metavar="tcp://HOST:PORT",
                       help="an existing scheduler (its workers need qxencodecli and the keys)")
    where.add_argument("--workers", type=int, default=os.cpu_count() or 1,
                       help="worker processes of the LocalCluster (default: one per core)")
    p.add_argument("--blocksize", default="64MB", help="bytes per partition (default 64MB)")
    for key in ("--key", "--from-key", "--to-key", "--hs-key"):
        p.add_argument(key, dest=f"refused_{key}", help=argparse.SUPPRESS)
    args = p.parse_args(argv)
    for key in ("--key", "--from-key", "--to-key", "--hs-key"):
        if getattr(args, f"refused_{key}") is not None:
            p.error(f"{key} is refused: a key on the command line is visible to every user of the "
                    f"machine; use {key}-env or {key}-file")
    return args


def main(argv: Optional[Sequence[str]] = None) -> int:
    args = parse_args(sys.argv[1:] if argv is None else argv)
    hs_key: KeySource = None
    if args.hs_key_env:
        hs_key = ("env", args.hs_key_env)
    elif args.hs_key_file:
        hs_key = ("file", os.path.abspath(args.hs_key_file))
    job = {"from": args.from_method, "to": args.to_method, "format": args.format,
           "from_key": _key_source(args, "from"), "to_key": _key_source(args, "to"),
           "hs_key": hs_key}
    try:
        # Fails here, before any task, on a key that is missing or that a method cannot take.
        converter(job)
    except (KeyError, OSError, TypeError, ValueError) as error:
        print(f"migrate_with_dask: {error}", file=sys.stderr)
        return 64
    cluster = None
    if args.scheduler:
        from dask.distributed import Client
        client = Client(args.scheduler)
    else:
        cluster, client = start_local_cluster(args.workers)
    try:
        started = time.perf_counter()
        try:
            rows = migrate(args.input, args.output, args.column, job, client, args.blocksize)
        except (KeyError, ValueError, qx.QXError) as error:
            # Names the place, the call and the code, never the value (a stored password).
            print(f"migrate_with_dask: {error}", file=sys.stderr)
            return 1
        seconds = time.perf_counter() - started
        workers = len(client.scheduler_info()["workers"])
        print(f"{rows} rows in {seconds:.2f} s ({rows / seconds:.0f} rows/s) on {workers} "
              "workers", file=sys.stderr)
    finally:
        client.close()
        if cluster is not None:
            cluster.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
