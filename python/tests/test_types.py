"""mypy --strict on the package, and on scripts of a typed user: the results of a call have the
type of the method's form."""

from __future__ import annotations

import subprocess
import sys
from pathlib import Path

PACKAGE = Path(__file__).resolve().parent.parent

TYPED_USER = '''
import qxencodecli as qx
from qxencodecli import Method
from qxencodecli.passlib import make_context

KEY = b"site key"

def store(password: str) -> str:
    return qx.encode(Method.CBC, password, KEY)

def store_raw(password: bytearray) -> bytes:
    return qx.encode(Method.DES, password, KEY) + qx.encrypt(Method.AES, password, KEY)

def move(stored: bytes) -> str:
    return qx.reencode(Method.AES, Method.CBC, stored, KEY, KEY)

def back(stored: str) -> bytes:
    return qx.decode(Method.CBC, stored, KEY, lenient=False)

def check(password: str, stored: str) -> bool:
    return qx.verify(Method.CBC, password, stored, KEY) and qx.verify_hs(password, qx.hs_form(password))

def hs(stored: str) -> str:
    return qx.to_hs(Method.CBC, stored, KEY, (1, 2))

def many(stored: list[str]) -> list[object]:
    return list(qx.reencode_many(Method.CBC, Method.AES, stored, KEY, KEY))

def login(password: str, stored: str) -> bool:
    ok, _ = make_context(Method.CBC, KEY).verify_and_update(password, stored)
    return ok
'''

# Each line a mistake that the types must catch.
MISTAKES = '''
import qxencodecli as qx
from qxencodecli import Method

def text_of_a_raw_form(password: str) -> str:
    return qx.encode(Method.DES, password, b"k")

def bytes_of_a_text_form(password: str) -> bytes:
    return qx.reencode(Method.DES, Method.CBC, b"", b"k", b"k")

def old_argument_order(stored: str) -> str:
    return qx.to_hs(stored, Method.CBC, b"k")
'''


def mypy(tmp_path: Path, *args: str) -> subprocess.CompletedProcess:
    return subprocess.run([sys.executable, "-m", "mypy", "--strict", "--cache-dir",
                           str(tmp_path / "cache"), *args], cwd=PACKAGE, capture_output=True,
                          text=True, env={"MYPYPATH": str(PACKAGE), "PATH": "/usr/bin:/bin"})


def test_package_is_clean(tmp_path):
    done = mypy(tmp_path, "-p", "qxencodecli")
    assert done.returncode == 0, done.stdout


def test_typed_user_script(tmp_path):
    (tmp_path / "user.py").write_text(TYPED_USER)
    done = mypy(tmp_path, str(tmp_path / "user.py"))
    assert done.returncode == 0, done.stdout
    (tmp_path / "mistakes.py").write_text(MISTAKES)
    done = mypy(tmp_path, str(tmp_path / "mistakes.py"))
    lines = {int(line.split(":")[1]) for line in done.stdout.splitlines() if ": error:" in line}
    assert lines == {6, 9, 12}, done.stdout
