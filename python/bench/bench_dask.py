#!/usr/bin/env python3
"""Rows per second of examples/migrate_with_dask.py: aes values (hex) to cbc and to the Hs form,
on LocalClusters of 1, 2, 4, ... worker processes.

    QXENCODECLI_LIBRARY=build/libQXEncodeCli.so python3 python/bench/bench_dask.py \\
        [--rows 1000000] [--files 8] [--workers 1,2,4,8] [--blocksize 2MB]
"""

from __future__ import annotations

import argparse
import contextlib
import csv
import io
import os
import random
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path[:0] = [str(HERE.parent), str(HERE.parent / "examples")]

import qxencodecli as qx  # noqa: E402
import migrate_with_dask as example  # noqa: E402

KEY, NEW = b"bench aes key", b"bench cbc key"


def make_store(folder: Path, rows: int, files: int) -> None:
    rng = random.Random(1)
    per_file = rows // files
    for f in range(files):
        with open(folder / f"users-{f}.csv", "w", newline="") as out:
            writer = csv.writer(out)
            writer.writerow(["id", "password"])
            for i in range(per_file):
                password = "".join(rng.choice("abcdefghijkLMNOP0123456789") for _ in range(12))
                writer.writerow([f * per_file + i, qx.encode(qx.Method.AES, password, KEY).hex()])


def main() -> int:
    p = argparse.ArgumentParser(description=(__doc__ or "").split("\n\n")[0])
    p.add_argument("--rows", type=int, default=1_000_000)
    p.add_argument("--files", type=int, default=8)
    p.add_argument("--workers", default="1,2,4,8")
    p.add_argument("--blocksize", default="2MB")
    args = p.parse_args()
    os.environ["QX_BENCH_OLD"], os.environ["QX_BENCH_NEW"] = KEY.decode(), NEW.decode()
    with tempfile.TemporaryDirectory() as scratch:
        folder = Path(scratch)
        make_store(folder, args.rows, args.files)
        print("| Workers | to cbc, rows/s | to hs, rows/s |\n|---|---|---|")
        for workers in (int(w) for w in args.workers.split(",")):
            speeds = []
            for target in (["--to", "cbc", "--to-key-env", "QX_BENCH_NEW"], ["--to", "hs"]):
                err = io.StringIO()
                with contextlib.redirect_stderr(err):
                    status = example.main([str(folder / "users-*.csv"), str(folder / "out"),
                                           "--column", "password", "--from", "aes",
                                           "--from-key-env", "QX_BENCH_OLD", *target,
                                           "--workers", str(workers),
                                           "--blocksize", args.blocksize])
                if status != 0:
                    print(err.getvalue(), file=sys.stderr)
                    return status
                # The example's own figure: from the first task to the last file written.
                line = [x for x in err.getvalue().splitlines() if " rows/s) on " in x][-1]
                speeds.append(int(line.split("(")[1].split(" rows/s")[0]))
            print(f"| {workers} | {speeds[0]:,} | {speeds[1]:,} |".replace(",", " "))
    return 0


if __name__ == "__main__":
    sys.exit(main())
