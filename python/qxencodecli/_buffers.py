"""What the library is handed and what it writes into.

The caller's bytes, bytearray or memoryview is read in place where the library
reads exactly its length; where the library reads up to a NUL, or the object
is read-only, it gets a copy. Copies and every output are ctypes buffers that
are zeroed when the call's Scratch closes, since they may hold a plaintext.
"""

from __future__ import annotations

import ctypes
import re
from types import TracebackType
from typing import Any, List, Optional, Set, Tuple, Type, Union

Data = Union[bytes, bytearray, memoryview, str]

INT32_MAX = 2**31 - 1

_NUL = re.compile(rb"\x00")
_NOT_ALNUM = re.compile(rb"[^0-9A-Za-z]")


class Secret:
    """A ctypes buffer of ``size`` bytes, never empty, so that its address is a real one."""

    def __init__(self, size: int) -> None:
        if size > INT32_MAX:
            raise ValueError("the output would be larger than the library's 32-bit capacities "
                             "allow")
        self.size = size
        self.buffer = ctypes.create_string_buffer(max(size, 1))

    def view(self, n: int) -> memoryview:
        return memoryview(self.buffer).cast("B")[:n]

    def take(self, n: int) -> bytes:
        """The first n bytes, as the caller's own copy."""
        return ctypes.string_at(self.buffer, n)

    def wipe(self) -> None:
        # Not ctypes.memset: it lets other threads run during each call, and
        # handing the interpreter lock over costs far more than zeroing a short
        # buffer.
        memoryview(self.buffer).cast("B")[:] = bytes(ctypes.sizeof(self.buffer))


class Input:
    """A value as the library reads it: ``arg`` for ctypes, ``view`` of its bytes, ``length``."""

    def __init__(self, arg: Any, view: memoryview) -> None:
        self.arg = arg
        self.view = view
        self.length = len(view)


def _encoded(text: str, encoding: str, what: str) -> bytes:
    try:
        return text.encode(encoding)
    except UnicodeError:
        # Raised below, outside this handler: the encoder's exception holds the
        # whole text, and would stay reachable as the new one's __context__.
        pass
    raise ValueError(f"{what} cannot be encoded as {encoding!r}") from None


class Scratch:
    """The buffers of one call; every copy and output is zeroed when it closes."""

    def __init__(self) -> None:
        self._secrets: List[Secret] = []
        # The keys warned about: a call that reads a key twice warns once.
        self.warned: Set[Tuple[int, int]] = set()

    def __enter__(self) -> "Scratch":
        return self

    def __exit__(self, kind: Optional[Type[BaseException]], error: Optional[BaseException],
                 trace: Optional[TracebackType]) -> None:
        for secret in self._secrets:
            secret.wipe()
        self._secrets.clear()

    def secret(self, size: int) -> Secret:
        made = Secret(size)
        self._secrets.append(made)
        return made

    def input(self, value: Data, encoding: str, what: str, terminated: bool = False) -> Input:
        """``value`` for the library; ``terminated`` where it reads up to a NUL."""
        if isinstance(value, str):
            value = _encoded(value, encoding, what)
        if isinstance(value, bytes):
            # bytes always end with a NUL past their length.
            self._check_length(len(value), what)
            return Input(value, memoryview(value))
        if not isinstance(value, (bytearray, memoryview)):
            raise TypeError(f"{what} must be bytes, bytearray, memoryview or str, not "
                            f"{type(value).__name__}")
        view = memoryview(value)
        if not view.c_contiguous:
            raise TypeError(f"{what} must be a contiguous buffer")
        view = view.cast("B")
        n = len(view)
        self._check_length(n, what)
        if n == 0:
            return Input(b"", view)
        if terminated or view.readonly:
            copy = self.secret(n + 1)
            copy.view(n)[:] = view
            return Input(copy.buffer, copy.view(n))
        return Input((ctypes.c_char * n).from_buffer(view), view)

    @staticmethod
    def _check_length(n: int, what: str) -> None:
        if n > INT32_MAX:
            raise ValueError(f"{what} is longer than the library's 32-bit lengths allow")


def has_nul(view: memoryview, end: Optional[int] = None) -> bool:
    return _NUL.search(view, 0, len(view) if end is None else end) is not None


def all_alnum(view: memoryview) -> bool:
    return _NOT_ALNUM.search(view) is None


def text_length(view: memoryview) -> int:
    """The length up to the first NUL."""
    found = _NUL.search(view)
    return len(view) if found is None else found.start()
