"""Keys: the built-in key by name, refusals of keys a method cannot take as they are, and the
warning for a key longer than its method reads."""

from __future__ import annotations

import os
import sys
import warnings
from typing import Any, Optional, Tuple, Union

from ._buffers import Data, Scratch, has_nul, text_length
from ._errors import KeyTailWarning
from ._methods import FACTS, KeyUse, Method


class _DefaultKey:
    """The library's built-in key, passed as the empty key."""

    _instance: Optional["_DefaultKey"] = None

    def __new__(cls) -> "_DefaultKey":
        if cls._instance is None:
            cls._instance = super().__new__(cls)
        return cls._instance

    def __repr__(self) -> str:
        return "DEFAULT_KEY"

    def __reduce__(self) -> str:
        return "DEFAULT_KEY"


DEFAULT_KEY = _DefaultKey()
"""Chooses the built-in key of a keyed method (an empty key for the library)."""

Key = Union[Data, _DefaultKey, None]

_PACKAGE = os.path.dirname(os.path.abspath(__file__)) + os.sep


def bytes_used(method: Method, key: memoryview) -> int:
    """How many bytes of ``key`` the method reads."""
    facts = FACTS[method]
    n = len(key)
    cut = min(n, facts.key_bytes)
    if facts.key_use is KeyUse.NONE:
        return 0
    if facts.key_use is KeyUse.BYTES:
        return cut
    if facts.key_use is KeyUse.AES_BYTES:
        # A NUL at z makes the key ceil(z / 4) words long, rounded up to 4, 6 or 8 words.
        z = text_length(key[:cut])
        if z == cut:
            return cut
        return min(cut, 16 if z <= 16 else 24 if z <= 24 else 32)
    if facts.key_use is KeyUse.TEXT:
        return min(text_length(key), facts.key_bytes)
    return n if n >= facts.key_bytes else text_length(key)


def _tail_warning(method: Method, what: str) -> str:
    facts = FACTS[method]
    reads = {
        KeyUse.BYTES: f"reads the first {facts.key_bytes} bytes of a key",
        KeyUse.AES_BYTES: f"reads the first {facts.key_bytes} bytes of a key, and only 16 or 24 "
                          "of them when a zero byte comes early",
        KeyUse.TEXT: f"reads a key up to its first zero byte, at most {facts.key_bytes} "
                     "characters",
        KeyUse.TEXT_BELOW: f"reads a key shorter than {facts.key_bytes} bytes up to its first "
                           "zero byte",
    }[facts.key_use]
    return f"{what}: method {facts.name} {reads}; the rest of this key is ignored"


def _caller_level() -> int:
    """The stack level of the first frame outside this package, for warnings.warn."""
    level, frame = 1, sys._getframe(1)
    while frame is not None and frame.f_code.co_filename.startswith(_PACKAGE):
        level += 1
        frame = frame.f_back  # type: ignore[assignment]
    return level


def key_arg(scratch: Scratch, method: Method, key: Key, encoding: str,
            what: str = "key") -> Tuple[Any, int]:
    """The key argument pair of one call; refuses what the method cannot take as it is."""
    facts = FACTS[method]
    if facts.key_use is KeyUse.NONE:
        if key is None or key is DEFAULT_KEY:
            return None, 0
        raise TypeError(f"method {method.name} takes no key")
    if key is None:
        raise TypeError(f"method {method.name} needs a {what}; pass key=DEFAULT_KEY for the "
                        "built-in one")
    if isinstance(key, _DefaultKey):
        return b"", 0
    text_read = facts.key_use in (KeyUse.TEXT, KeyUse.TEXT_BELOW)
    data = scratch.input(key, encoding, what, terminated=text_read)
    n = data.length
    if not n:
        raise TypeError(f"method {method.name} needs a {what}: an empty one is refused; pass "
                        "key=DEFAULT_KEY for the built-in one")
    as_text = facts.key_use is KeyUse.TEXT or (facts.key_use is KeyUse.TEXT_BELOW and
                                               n < facts.key_bytes)
    if as_text and has_nul(data.view):
        # The library reads this key up to its first NUL: the rest would be ignored.
        raise ValueError(f"method {method.name} reads this {what} as text, which ends at its "
                         "NUL byte")
    if bytes_used(method, data.view) < n and (id(key), method) not in scratch.warned:
        scratch.warned.add((id(key), method))
        warnings.warn(_tail_warning(method, what), KeyTailWarning, stacklevel=_caller_level())
    return data.arg, n
