#!/usr/bin/env python3
"""Calls per second of qxencodecli.encode for 1..N threads, and for as many processes.

    QXENCODECLI_LIBRARY=build/libQXEncodeCli.so /usr/bin/python3 python/bench/bench_threads.py

Each worker encodes its own 16-byte values with one method; the table gives,
per worker count, the calls per second of all workers together and the
efficiency per core: rate(n) / (n * rate(1)). Threads share one interpreter
and run Python one at a time (the calls themselves release it); processes
share nothing, the ceiling of the machine for the same work. The load
average is printed before and after: on a shared machine, read the figures
against it.
"""

from __future__ import annotations

import argparse
import multiprocessing
import os
import sys
import threading
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))

import qxencodecli as qx  # noqa: E402
from qxencodecli import _steps  # noqa: E402

KEYS = {qx.Method.DES: b"des key", qx.Method.AES: b"aes key", qx.Method.LETTERS: b"key",
        qx.Method.CBC: b"cbc key"}
ALNUM = b"0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"


SIZE = 16


def values(worker: int, count: int = 64) -> list:
    text = ALNUM * (SIZE // len(ALNUM) + 2)
    return [text[(worker * 7 + i * 13) % len(ALNUM):][:SIZE] for i in range(count)]


def work(method: int, worker: int, calls: int) -> None:
    key = KEYS.get(qx.Method(method))
    mine = values(worker)
    encode = qx.encode
    for i in range(calls):
        encode(method, mine[i & 63], key)


def _process_main(method: int, worker: int, calls: int, start, done) -> None:
    work(method, worker, calls // 20)  # warm up: library loaded, tables built
    start.wait()
    work(method, worker, calls)
    done.put(True)


def rate_threads(method: int, workers: int, calls: int) -> float:
    work(method, 0, calls // 20)
    barrier = threading.Barrier(workers + 1)

    def run(worker: int) -> None:
        barrier.wait()
        work(method, worker, calls)
    threads = [threading.Thread(target=run, args=(w,)) for w in range(workers)]
    for t in threads:
        t.start()
    barrier.wait()
    began = time.perf_counter()
    for t in threads:
        t.join()
    return workers * calls / (time.perf_counter() - began)


def rate_processes(method: int, workers: int, calls: int) -> float:
    context = multiprocessing.get_context("fork")
    start, done = context.Barrier(workers + 1), context.Queue()
    procs = [context.Process(target=_process_main, args=(method, w, calls, start, done))
             for w in range(workers)]
    for p in procs:
        p.start()
    start.wait()
    began = time.perf_counter()
    for _ in procs:
        done.get()
    seconds = time.perf_counter() - began
    for p in procs:
        p.join()
    return workers * calls / seconds


def counts(limit: int) -> list:
    found, n = [], 1
    while n < limit:
        found.append(n)
        n *= 2
    return found + [limit]


def main() -> int:
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--threads", type=int, default=os.cpu_count() or 1, help="most workers")
    p.add_argument("--calls", type=int, default=100_000, help="calls per worker")
    p.add_argument("--methods", default="3,6", help="method codes, comma-separated")
    p.add_argument("--size", type=int, default=16, help="bytes per value (default 16)")
    p.add_argument("--release-all", action="store_true",
                   help="every call releases the interpreter lock, short ones too")
    p.add_argument("--no-processes", action="store_true", help="threads only")
    args = p.parse_args()
    global SIZE
    SIZE = args.size
    if args.release_all:
        _steps.RELEASE_FROM = 0
    print(f"{SIZE}-byte values; calls release the interpreter lock from "
          f"{_steps.RELEASE_FROM} bytes on")
    print(f"cores: {os.cpu_count()}, load average before: "
          f"{' '.join(f'{x:.2f}' for x in os.getloadavg())}")
    print(f"{'method':<8}{'workers':>8}{'threads/s':>13}{'per core':>10}"
          + ("" if args.no_processes else f"{'processes/s':>14}{'per core':>10}"))
    for method in (qx.Method(int(m)) for m in args.methods.split(",")):
        base_t = base_p = 0.0
        for n in counts(args.threads):
            t = rate_threads(method, n, args.calls)
            base_t = base_t or t
            line = f"{method.name:<8}{n:>8}{t:>13.0f}{t / (n * base_t):>10.2f}"
            if not args.no_processes:
                r = rate_processes(method, n, args.calls)
                base_p = base_p or r
                line += f"{r:>14.0f}{r / (n * base_p):>10.2f}"
            print(line, flush=True)
    print(f"load average after: {' '.join(f'{x:.2f}' for x in os.getloadavg())}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
