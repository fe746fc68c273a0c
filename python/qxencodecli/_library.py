"""Finding and loading the QXEncodeCli shared library, and the eight exports' signatures."""

from __future__ import annotations

import ctypes
import os
import sys
import threading
from pathlib import Path
from typing import Any, List, Optional, Sequence, Tuple

__all__ = ["Library", "LibraryNotFoundError", "load_library", "library"]

LIBRARY_ENV = "QXENCODECLI_LIBRARY"
STDCALL_ENV = "QXENCODECLI_STDCALL"

_PACKAGE_DIR = Path(__file__).resolve().parent

_c_int32 = ctypes.c_int32
_text = ctypes.c_char_p
_words = ctypes.POINTER(ctypes.c_uint32)
_SEVEN = [_c_int32, _text, _c_int32, _text, _c_int32, _text, _c_int32]

# The eight exports as declared in include/QXEncodeCli.h.
SIGNATURES: Tuple[Tuple[str, List[Any]], ...] = (
    ("QXEncode", _SEVEN),
    ("QXEncrypt", _SEVEN),
    ("QXDecrypt", _SEVEN),
    ("QXEncryptText", _SEVEN),
    ("QXDecryptText", _SEVEN),
    ("QXReEncode", [_text, _c_int32, _text, _c_int32, _c_int32, _text, _c_int32, _c_int32, _text,
                    _c_int32]),
    ("QX2HsReEncode", [_text, _c_int32, _text, _c_int32, _c_int32, _text, _c_int32]),
    ("QX2HsReEncodeExt", [_text, _c_int32, _text, _c_int32, _c_int32, _text, _c_int32, _words]),
)


class LibraryNotFoundError(OSError):
    """No candidate for the QXEncodeCli library could be loaded; the message lists each one."""


def _file_names(system: str) -> Tuple[str, ...]:
    if system == "win32":
        return ("QXEncodeCli.dll",)
    if system == "darwin":
        return ("libQXEncodeCli.dylib", "libQXEncodeCli.1.dylib")
    return ("libQXEncodeCli.so", "libQXEncodeCli.so.1")


def _truthy(text: str) -> bool:
    value = text.strip().lower()
    if value in ("1", "on", "yes", "true"):
        return True
    if value in ("", "0", "off", "no", "false"):
        return False
    raise ValueError(f"{STDCALL_ENV}={text!r}: use 1/on/yes/true or 0/off/no/false")


def _recorded_stdcall() -> Optional[bool]:
    """The convention of the library that a CMake install put beside the package, if any."""
    try:
        from . import _build_config  # type: ignore[attr-defined]
    except ImportError:
        return None
    return bool(getattr(_build_config, "STDCALL", False))


def candidates(system: str = sys.platform) -> List[Tuple[str, str]]:
    """The places tried, in order, as (what, path or name) pairs."""
    explicit = os.environ.get(LIBRARY_ENV)
    if explicit:
        # Builds with other settings give other stored forms: never fall back.
        return [(LIBRARY_ENV, explicit)]
    found: List[Tuple[str, str]] = []
    for name in _file_names(system):
        found.append(("beside the package", str(_PACKAGE_DIR / name)))
    for name in _file_names(system):
        found.append(("system loader", name))
    return found


def loader_classes(system: str, stdcall: bool) -> Tuple[type, type]:
    """The ctypes classes that load the library: one whose calls release the interpreter lock,
    one whose calls hold it. __stdcall on Windows for a stdcall build, the C default otherwise."""
    if system == "win32" and stdcall:
        flags = ctypes._FUNCFLAG_STDCALL | ctypes._FUNCFLAG_PYTHONAPI  # type: ignore[attr-defined]
        holding = type("PyWinDLL", (ctypes.CDLL,), {"_func_flags_": flags})
        return ctypes.WinDLL, holding  # type: ignore[attr-defined]
    return ctypes.CDLL, ctypes.PyDLL


def _bind(handle: ctypes.CDLL) -> ctypes.CDLL:
    for name, argtypes in SIGNATURES:
        function = getattr(handle, name)
        function.argtypes = argtypes
        function.restype = _c_int32
    return handle


class Library:
    """The loaded library, each export bound twice.

    ``release`` calls let other threads run meanwhile; ``hold`` calls keep the
    interpreter lock. Handing the lock over costs far more than a short call
    (measured with bare ctypes calls: 8 threads of 16-byte calls made 20 times
    fewer calls than one thread when every call released it), so short inputs
    use ``hold``.
    """

    def __init__(self, path: str, stdcall: bool, release: ctypes.CDLL, hold: ctypes.CDLL,
                 found_by: str = "path") -> None:
        self.path = path
        self.stdcall = stdcall
        self.found_by = found_by
        self.release = release
        self.hold = hold

    def __repr__(self) -> str:
        return f"<QXEncodeCli library {self.path!r}{' (stdcall)' if self.stdcall else ''}>"


def load_library(path: Optional[str] = None, *, stdcall: Optional[bool] = None,
                 system: str = sys.platform, pointer_bits: Optional[int] = None) -> Library:
    """Loads the library and makes it the one every call of the package uses.

    ``path`` names the file; without it the file named by
    ``QXENCODECLI_LIBRARY`` is loaded, or when that is unset the library
    beside the package, then the system's loader's. ``stdcall`` says the library was built with
    ``QXENCODE_STDCALL`` (32-bit Windows only); without it the
    ``QXENCODECLI_STDCALL`` variable decides, then what a CMake install
    recorded for the library beside the package, and otherwise the C default
    convention is assumed. ``system`` and ``pointer_bits`` exist for tests. Raises :class:`LibraryNotFoundError` listing every candidate
    and why it failed.
    """
    global _library
    bits = pointer_bits if pointer_bits is not None else ctypes.sizeof(ctypes.c_void_p) * 8
    tried: Sequence[Tuple[str, str]] = [("path", path)] if path else candidates(system)
    env_stdcall = os.environ.get(STDCALL_ENV)
    failures: List[str] = []
    for what, where in tried:
        if stdcall is not None:
            convention = stdcall
        elif env_stdcall is not None:
            convention = _truthy(env_stdcall)
        elif what == "beside the package":
            convention = bool(_recorded_stdcall())
        else:
            convention = False
        if what == "beside the package" and not os.path.exists(where):
            failures.append(f"{where} ({what}): no such file")
            continue
        try:
            releasing, holding = loader_classes(system, convention)
            handle = Library(where, convention, _bind(releasing(where)), _bind(holding(where)),
                             what)
        except (OSError, AttributeError) as error:
            failures.append(f"{where} ({what}): {error}")
            continue
        with _lock:
            _library = handle
        return handle
    message = "QXEncodeCli library not found; tried:\n  " + "\n  ".join(failures)
    if system == "win32" and bits == 64:
        message += ("\nThis Python is 64-bit; QXEncodeCli.dll is a 32-bit DLL and loads only in "
                    "a 32-bit Python.")
    if not path and tried and tried[0][0] == LIBRARY_ENV:
        message += (f"\n{LIBRARY_ENV} names a file that does not load: correct it, or unset it "
                    "to use the library beside the package or the system's.")
    elif not path:
        message += f"\nSet {LIBRARY_ENV} to the library's path."
    raise LibraryNotFoundError(message)


_lock = threading.Lock()
_library: Optional[Library] = None


def library() -> Library:
    """The loaded library, loading it on first use."""
    handle = _library
    if handle is None:
        with _lock:
            handle = _library
        if handle is None:
            handle = load_library()
    return handle


def reset() -> None:
    """Forgets the loaded library, so that the next call looks for it again (for tests)."""
    global _library
    with _lock:
        _library = None
