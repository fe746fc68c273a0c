#!/usr/bin/env python3
"""Re-encodes one column of a partitioned CSV data set on a Dask cluster.

    migrate_with_dask.py 'users-*.csv' out/ --column password --from aes --to cbc \\
        --from-key-env OLD_KEY --to-key-file /run/keys/new

Each partition is converted by a worker process with qxencodecli: a
LocalCluster of one single-threaded worker process per core by default, or
the workers of an existing scheduler (--scheduler tls://HOST:PORT).
Processes rather than threads, because every call holds the interpreter for
part of its time, and the Hs conversions (--to hs) hold one lock per process.

Keys never travel with the tasks: each worker reads them from its own
environment variable or file. Raw forms (des, digest, aes) are read as hex
(either case) and written as lower-case hex, or as Base64 with --format
base64. Empty fields stay empty. Every new value is proven (decoded again)
before it is written, and every stored value read must be in its method's
canonical form (--lenient reads what the library reads). A refused value
stops the run with a message that names its file and row, never the value.

Nothing is written until every partition is converted and judged: when most
plaintexts of a partition and the partitions before it (1 024 values at
least) are not text, the source key or method is wrong, and the run stops
with exit status 1 (--binary-plaintexts turns this off for passwords that
are not text). The converted partitions wait in the workers' memory until
then. The output is one CSV file per partition, part-00000.csv, ..., in
input order.

Before any task, every worker is checked: qxencodecli and the library load,
its settings' fingerprint is the client's (a worker built with other
settings would write other stored forms), each key is there and the same as
the client's (compared through scrypt under a salt made for the run, never
the key itself), and the input files, the output folder and the key files
exist there. Paths are read on the client and on every worker, so a cluster
needs them on a shared file system at the same place.

Security: the connections carry keys' effects and stored values, and whoever
reaches the scheduler can run code on the workers, where the keys are. The
LocalCluster speaks TLS with a certificate made for the run and held in
memory, so that no other process can join it. An existing scheduler is
reached only over TLS with certificates (distributed.security.Security):
start it and its workers with --tls-ca-file, --tls-cert and --tls-key, and
give the client's files here with the same options.

Exit status: 0 done, 1 a value refused, a wrong key, a worker unfit or the
library not found (nothing written), 64 a wrong command line or key.
"""

from __future__ import annotations

import argparse
import base64
import binascii
import glob
import hashlib
import os
import re
import secrets
import sys
import time
from typing import Any, Callable, Dict, List, Optional, Sequence, Tuple

import qxencodecli as qx

METHODS = {"des": qx.Method.DES, "digest": qx.Method.DIGEST, "aes": qx.Method.AES,
           "base64": qx.Method.BASE64, "letters": qx.Method.LETTERS, "cbc": qx.Method.CBC}
RAW = (qx.Method.DES, qx.Method.DIGEST, qx.Method.AES)
HS = "hs"
_HEX = re.compile(r"(?:[0-9a-fA-F]{2})*")

# A key source: ("env", NAME), ("file", PATH), ("default", "") or None.
KeySource = Optional[Tuple[str, str]]
Job = Dict[str, Any]

_keys: Dict[KeySource, object] = {}


def key_bytes(source: KeySource) -> Optional[bytes]:
    """The bytes of a key source (None for none or the built-in key); a file's trailing newline
    is not part of the key. Uses nothing of qxencodecli, so that a worker without it can run
    this."""
    if source is None or source[0] == "default":
        return None
    kind, where = source
    if kind == "env":
        if where not in os.environ:
            raise KeyError(f"environment variable {where} is not set on this worker")
        return os.environb[where.encode()] if os.name != "nt" else os.environ[where].encode()
    with open(where, "rb") as f:
        value = f.read()
    if value.endswith(b"\n"):
        value = value[:-2] if value.endswith(b"\r\n") else value[:-1]
    return value


def read_key(source: KeySource) -> object:
    """The key of a source, read once per worker process."""
    if source not in _keys:
        data = key_bytes(source)
        _keys[source] = qx.DEFAULT_KEY if source and source[0] == "default" else data
    return _keys[source]


def read_hs_key(source: KeySource) -> Optional[Tuple[int, int]]:
    """An Hs key pair "first:second" (hex words) from its source, or None for the built-in one."""
    text = key_bytes(source)
    if text is None:
        return None
    try:
        first, second = text.decode("ascii").split(":")
        return int(first, 16), int(second, 16)
    except ValueError:
        # The text is a secret: say where it came from, not what it was.
        raise ValueError(f"{source[0]} {source[1]}: an Hs key pair is two hex words "
                         "first:second") from None


def _raw_reader(form: str) -> Callable[[str], bytes]:
    def read_hex(text: str) -> bytes:
        if not _HEX.fullmatch(text):
            raise ValueError("not a hex value")
        return bytes.fromhex(text)

    def read_base64(text: str) -> bytes:
        try:
            data = base64.b64decode(text, validate=True)
        except (binascii.Error, ValueError):
            data = None
        if data is None or base64.b64encode(data).decode("ascii") != text:
            raise ValueError("not a Base64 value")
        return data
    return read_hex if form == "hex" else read_base64


def _raw_writer(form: str) -> Callable[[bytes], str]:
    if form == "hex":
        return bytes.hex
    return lambda data: base64.b64encode(data).decode("ascii")


class RefusedValue(ValueError):
    """A value that was not converted; the message names its place, never the value."""


def converter(job: Job) -> Callable[[str, Optional[qx.TextCount]], str]:
    """The conversion of one field, as the job describes it, counting into a TextCount whether
    its plaintext is text. qxencodecli proves every new value before giving it back."""
    from_m = qx.Method(job["from"])
    from_key = read_key(job["from_key"])
    read = _raw_reader(job["format"]) if from_m in RAW else (lambda text: text)
    lenient = job["lenient"]
    # Refuses, before any value, a key that is missing or that a method cannot take.
    qx.encode(from_m, b"probe", from_key)
    if job["to"] == HS:
        hs_key = read_hs_key(job["hs_key"])

        def to_hs(value: str, count: Optional[qx.TextCount]) -> str:
            return qx.to_hs(from_m, read(value), from_key, hs_key, lenient=lenient,
                            text_count=count)
        return to_hs
    to_m = qx.Method(job["to"])
    to_key = read_key(job["to_key"])
    qx.encode(to_m, b"probe", to_key)
    write = _raw_writer(job["format"]) if to_m in RAW else (lambda form: form)

    def convert(value: str, count: Optional[qx.TextCount]) -> str:
        return write(qx.reencode(from_m, to_m, read(value), from_key, to_key, lenient=lenient,
                                 text_count=count))
    return convert


Converted = Tuple[Any, Tuple[int, int], Optional[str]]


def convert_partition(frame: Any, column: str, job: Job, part: int) -> Converted:
    """Partition ``part`` with ``column`` converted, its (not text, total) count, and the
    first refusal in it (None when there is none), which waits for the partition to be judged:
    under a wrong key most values are noise that the target cannot give back."""
    convert = converter(job)
    count = None if job["binary_plaintexts"] else qx.TextCount()
    converted = []
    refused = None
    for row, value in enumerate(frame[column]):
        try:
            converted.append(convert(value, count) if value else value)
        except (ValueError, qx.QXError) as error:
            # The data row's place in its output file, part-NNNNN.csv, counts from 1.
            refused = refused or f"part-{part:05d}.csv, row {row + 1}: {error}"
            converted.append(value)
    out = frame.copy()
    out[column] = converted
    return out, (0, 0) if count is None else (count.not_text, count.total), refused


def _count_of(result: Converted) -> Tuple[int, int, int, Optional[str]]:
    frame, (not_text, total), refused = result
    return not_text, total, len(frame), refused


def _write(result: Converted, path: str) -> None:
    result[0].to_csv(path, index=False)


def _scrypt(key: Optional[bytes], salt: bytes) -> Optional[str]:
    if key is None:
        return None
    return hashlib.scrypt(key, salt=salt, n=2**14, r=8, p=1, dklen=16).hex()


def probe_worker(job: Job, paths: List[str], folders: List[str], salt: bytes) -> Dict[str, Any]:
    """What the pre-flight learns on one worker; ``problems`` lists what is wrong there."""
    problems: List[str] = []
    found: Dict[str, Any] = {"problems": problems}
    try:
        import qxencodecli
    except ImportError as error:
        problems.append(f"qxencodecli cannot be imported: {error}")
        return found
    try:
        found["library"] = qxencodecli.load_library().path
        found["fingerprint"] = qxencodecli.settings_fingerprint()
    except (OSError, qxencodecli.QXError) as error:
        problems.append(f"{type(error).__name__}: {error}")
    found["keys"] = {}
    for name in ("from_key", "to_key", "hs_key"):
        try:
            found["keys"][name] = _scrypt(key_bytes(job[name]), salt)
        except (KeyError, OSError) as error:
            problems.append(f"{name.replace('_', ' ')}: {str(error).strip(chr(39))}")
    for path in paths:
        if not os.path.isfile(path):
            problems.append(f"input file {path} does not exist here")
    for folder in folders:
        if not (os.path.isdir(folder) and os.access(folder, os.W_OK | os.X_OK)):
            problems.append(f"output folder {folder} does not exist or cannot be written here")
    return found


def preflight(client: Any, job: Job, paths: List[str], output: str) -> List[str]:
    """Every worker checked against the client; the problems found, each naming its worker."""
    if __name__ != "__main__":
        import cloudpickle
        # Sent by value, as a script's own functions are, so that a worker needs no copy of it.
        cloudpickle.register_pickle_by_value(sys.modules[__name__])
    salt = secrets.token_bytes(16)
    mine = {"fingerprint": qx.settings_fingerprint(),
            "keys": {name: _scrypt(key_bytes(job[name]), salt)
                     for name in ("from_key", "to_key", "hs_key")}}
    workers = client.run(probe_worker, job, paths, [output], salt, on_error="return")
    if not workers:
        return ["the cluster has no workers"]
    names = {address: info.get("name", address)
             for address, info in client.scheduler_info()["workers"].items()}
    problems = []
    for address, found in sorted(workers.items()):
        worker = f"worker {names.get(address, address)} ({address})"
        if isinstance(found, BaseException):
            problems.append(f"{worker}: the check failed: {found!r}")
            continue
        seen = list(found["problems"])
        if found.get("fingerprint") not in (None, mine["fingerprint"]):
            seen.append(f"its library ({found['library']}) was built with other settings "
                        f"(fingerprint {found['fingerprint']}, here {mine['fingerprint']})")
        for name, digest in found.get("keys", {}).items():
            if digest is not None and digest != mine["keys"][name]:
                seen.append(f"its {name.replace('_', ' ')} differs from the client's")
        problems += [f"{worker}: {problem}" for problem in seen]
    return problems


def judge(counts: Sequence[Tuple[int, int, int, Optional[str]]], text_check: bool) -> None:
    """The tool's check for a wrong source key, partition by partition in input order: judged
    once the window holds enough values, at a partition with a refused value, and at the end;
    then the first refused value stops the run."""
    window = qx.TextWindow()
    for i, (not_text, total, _, refused) in enumerate(counts):
        window.add(qx.TextCount(not_text, total))
        if text_check and (refused or window.enough() or i == len(counts) - 1):
            window.check()
        if refused:
            raise RefusedValue(refused)


def migrate(pattern: str, output: str, column: str, job: Job, client: Any,
            blocksize: Optional[str] = "64MB") -> int:
    """Converts ``column`` of the CSV files matching ``pattern`` into ``output``; returns the row
    count. Raises WrongKeyError, RefusedValue or QXError before anything is written."""
    import dask.dataframe as dd
    from dask import delayed
    frame = dd.read_csv(pattern, dtype=str, keep_default_na=False, blocksize=blocksize)
    if column not in frame.columns:
        raise KeyError(f"no column {column!r} in {pattern}")
    parts = frame.to_delayed()
    converted = client.compute([delayed(convert_partition)(part, column, job, i)
                                for i, part in enumerate(parts)])
    counts = client.gather(client.map(_count_of, converted))
    judge(counts, not job["binary_plaintexts"])
    paths = [os.path.join(output, f"part-{i:05d}.csv") for i in range(len(parts))]
    client.gather(client.map(_write, converted, paths))
    return sum(rows for _, _, rows, _ in counts)


def start_local_cluster(workers: int) -> Tuple[Any, Any]:
    """A LocalCluster of ``workers`` single-threaded worker processes that speaks TLS with a
    certificate made for the run, and its client."""
    from dask.distributed import Client, LocalCluster
    from distributed.security import Security
    security = Security.temporary()
    cluster = LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                           dashboard_address=None, host="127.0.0.1", protocol="tls",
                           security=security)
    return cluster, Client(cluster, security=security)


def connect(args: argparse.Namespace) -> Any:
    from dask.distributed import Client
    from distributed.security import Security
    security = Security(tls_ca_file=args.tls_ca_file, tls_client_cert=args.tls_cert,
                        tls_client_key=args.tls_key, require_encryption=True)
    return Client(args.scheduler, security=security, timeout=args.connect_timeout)


def _method(text: str) -> Any:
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


class _Parser(argparse.ArgumentParser):
    def error(self, message: str) -> Any:
        self.print_usage(sys.stderr)
        self.exit(64, f"{self.prog}: {message}\n")


def parse_args(argv: Sequence[str]) -> argparse.Namespace:
    p = _Parser(description=(__doc__ or "").split("\n\n")[0])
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
    p.add_argument("--lenient", action="store_true",
                   help="read stored values that are not in their canonical form")
    p.add_argument("--binary-plaintexts", action="store_true",
                   help="the passwords are not text: do not stop when most of them are not")
    where = p.add_mutually_exclusive_group()
    where.add_argument("--scheduler", metavar="tls://HOST:PORT",
                       help="an existing scheduler, reached over TLS (--tls-*)")
    where.add_argument("--workers", type=int, default=os.cpu_count() or 1,
                       help="worker processes of the LocalCluster (default: one per core)")
    p.add_argument("--tls-ca-file", metavar="PATH", help="CA certificate of the cluster")
    p.add_argument("--tls-cert", metavar="PATH", help="this client's certificate")
    p.add_argument("--tls-key", metavar="PATH", help="this client's private key")
    p.add_argument("--connect-timeout", type=float, default=30.0, help=argparse.SUPPRESS)
    p.add_argument("--blocksize", default="64MB", help="bytes per partition (default 64MB)")
    for key in ("--key", "--from-key", "--to-key", "--hs-key"):
        p.add_argument(key, dest=f"refused_{key}", help=argparse.SUPPRESS)
    args = p.parse_args(argv)
    for key in ("--key", "--from-key", "--to-key", "--hs-key"):
        if getattr(args, f"refused_{key}") is not None:
            p.error(f"{key} is refused: a key on the command line is visible to every user of the "
                    f"machine; use {key}-env or {key}-file")
    tls = (args.tls_ca_file, args.tls_cert, args.tls_key)
    if args.scheduler and (not args.scheduler.startswith("tls://") or not all(tls)):
        p.error("--scheduler takes a tls:// address, with --tls-ca-file, --tls-cert and "
                "--tls-key: whoever reaches an open scheduler runs code where the keys are")
    if any(tls) and not args.scheduler:
        p.error("--tls-ca-file, --tls-cert and --tls-key go with --scheduler")
    return args


def _fail(message: object, status: int = 1) -> int:
    print(f"migrate_with_dask: {message}", file=sys.stderr)
    return status


def main(argv: Optional[Sequence[str]] = None) -> int:
    args = parse_args(sys.argv[1:] if argv is None else argv)
    hs_key: KeySource = None
    if args.hs_key_env:
        hs_key = ("env", args.hs_key_env)
    elif args.hs_key_file:
        hs_key = ("file", os.path.abspath(args.hs_key_file))
    job = {"from": args.from_method, "to": args.to_method, "format": args.format,
           "from_key": _key_source(args, "from"), "to_key": _key_source(args, "to"),
           "hs_key": hs_key, "lenient": args.lenient,
           "binary_plaintexts": args.binary_plaintexts}
    try:
        # Fails here, before any task, on a key that is missing or that a method cannot take.
        converter(job)
    except qx.LibraryNotFoundError as error:
        return _fail(error)
    except (KeyError, OSError, TypeError, ValueError) as error:
        return _fail(str(error).strip("'"), 64)
    paths = sorted(glob.glob(args.input)) or [args.input]
    output = os.path.abspath(args.output)
    os.makedirs(output, exist_ok=True)
    cluster = None
    if args.scheduler:
        client = connect(args)
    else:
        cluster, client = start_local_cluster(args.workers)
    try:
        problems = preflight(client, job, [os.path.abspath(p) for p in paths], output)
        if problems:
            return _fail("the workers cannot run this job; nothing was written:\n  " +
                         "\n  ".join(problems))
        started = time.perf_counter()
        try:
            rows = migrate(args.input, output, args.column, job, client, args.blocksize)
        except qx.WrongKeyError as error:
            return _fail(f"{error} (nothing written; if the passwords are binary, "
                         "--binary-plaintexts)")
        except (KeyError, ValueError, qx.QXError) as error:
            # Names the place, the call and the code, never the value (a stored password).
            return _fail(f"{error} (nothing written)")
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
