"""Calls from 8 threads at once give what the same calls give one by one."""

from __future__ import annotations

import random
import threading

import qxencodecli as qx

M = qx.Method
THREADS = 8
CALLS = 10_000


def calls_of(thread: int) -> list:
    """A thread's calls: every kind, its own values, and Hs key pairs that differ per thread."""
    rng = random.Random(thread)
    pair = (0x1000 + thread, 0x2000 * (thread + 1))
    made = []
    for i in range(CALLS):
        # Now and then a value long enough for calls that release the interpreter lock; 499 is
        # prime to the 6 kinds below, so every kind gets such values.
        length = 9000 if i % 499 == 0 else rng.randrange(1, 40)
        value = bytes(rng.choice(b"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789") for _ in range(length))
        kind = i % 6
        if kind == 0:
            made.append((qx.encode, (M.AES, value, b"k%d" % thread)))
        elif kind == 1:
            made.append((qx.encode, (M.CBC, value, b"key %d" % thread)))
        elif kind == 2:
            made.append((qx.encrypt_text, (M.DES, value, b"des%d" % thread)))
        elif kind == 3:
            made.append((qx.to_hs, (M.BASE64, qx.encode(M.BASE64, value), None, pair)))
        elif kind == 4:
            made.append((qx.reencode, (M.LETTERS, M.CBC, qx.encode(M.LETTERS, value, "L"), "L",
                                       "C%d" % thread)))
        else:
            made.append((qx.decrypt_text, (M.AES, qx.encrypt_text(M.AES, value, "a"), "a")))
    return made


def test_threads_agree_with_one_by_one():
    work = [calls_of(t) for t in range(THREADS)]
    expected = [[f(*args) for f, args in calls] for calls in work]
    results: list = [None] * THREADS
    start = threading.Barrier(THREADS)

    def run(t: int) -> None:
        start.wait()
        results[t] = [f(*args) for f, args in work[t]]
    threads = [threading.Thread(target=run, args=(t,)) for t in range(THREADS)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    for t in range(THREADS):
        assert results[t] == expected[t], f"thread {t}"
