"""Plain helpers of the tests: the per-method test keys, values a method gives back, and the
names and forms the qxencode tool uses. The package itself is found through pytest.ini."""

from __future__ import annotations

import random
from pathlib import Path
from typing import Dict, Union

import qxencodecli as qx

# The test keys of every suite, C++ and Python: tests/support/method_keys.txt.
KEYS_FILE = Path(__file__).resolve().parents[2] / "tests" / "support" / "method_keys.txt"
NAMES = {"des": qx.Method.DES, "aes": qx.Method.AES, "letters": qx.Method.LETTERS,
         "cbc": qx.Method.CBC}


def _keys() -> Dict[qx.Method, Union[str, bytes]]:
    keys: Dict[qx.Method, Union[str, bytes]] = {}
    for line in KEYS_FILE.read_text(encoding="ascii").splitlines():
        if line and not line.startswith("#"):
            name, key, _shorter = line.split("\t")
            keys[NAMES[name]] = key
    # The DES key as bytes, the others as text: both kinds of key reach the package.
    keys[qx.Method.DES] = str(keys[qx.Method.DES]).encode()
    return keys


KEYS = _keys()
KEYED = tuple(KEYS)
RAW = (qx.Method.DES, qx.Method.DIGEST, qx.Method.AES)
ALNUM = b"0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"


def key_for(method: qx.Method):
    return KEYS.get(method)


def value_of(method: qx.Method, length: int, rng: random.Random) -> bytes:
    """A value of ``length`` bytes that ``method`` gives back unchanged."""
    if method == qx.Method.LETTERS:
        return bytes(rng.choice(ALNUM) for _ in range(length))
    if method == qx.Method.CBC:
        return bytes(rng.randrange(1, 256) for _ in range(length))
    return bytes(rng.randrange(256) for _ in range(length))


def method_name(method: qx.Method) -> str:
    return {1: "des", 2: "digest", 3: "aes", 4: "base64", 5: "letters", 6: "cbc"}[int(method)]


def hexed(form) -> bytes:
    """A form as the tool writes it: raw forms in hex, texts as they are."""
    if isinstance(form, bytes):
        return form.hex().encode()
    return form.encode()
