"""A child forked while another thread is inside an Hs conversion can make Hs conversions of
its own: nothing the conversion holds is left locked in the child."""

from __future__ import annotations

import ctypes
import os
import signal
import threading
import time

import pytest

import qxencodecli as qx
from qxencodecli._library import library

M = qx.Method
FORKS = 40
THREADS = 4


def wait_or_kill(pid: int, seconds: float) -> int:
    """The child's exit status; it is killed, and the test fails, if it hangs."""
    deadline = time.monotonic() + seconds
    while True:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            return status
        if time.monotonic() > deadline:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
            pytest.fail("the forked child hangs in an Hs conversion")
        time.sleep(0.005)


@pytest.mark.skipif(not hasattr(os, "fork"), reason="needs fork")
def test_fork_during_an_hs_conversion():
    # The export that lets other threads run while it works, from a few threads, so that
    # most forks happen while one of them is inside a conversion.
    hs = library().release.QX2HsReEncode
    stored = qx.encode(M.BASE64, b"password").encode()
    small = qx.encode(M.BASE64, b"child")
    stop = threading.Event()

    def convert() -> None:
        out = ctypes.create_string_buffer(64)
        while not stop.is_set():
            hs(stored, len(stored), out, 64, int(M.BASE64), None, 0)
    workers = [threading.Thread(target=convert) for _ in range(THREADS)]
    for worker in workers:
        worker.start()
    try:
        for _ in range(FORKS):
            pid = os.fork()
            if pid == 0:
                try:
                    qx.to_hs(M.BASE64, small, strict=False, lenient=True)
                    os._exit(0)
                except BaseException:
                    os._exit(2)
            status = wait_or_kill(pid, 5)
            assert os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0
    finally:
        stop.set()
        for worker in workers:
            worker.join()
