"""The package's calls, each over one or two of the library's exports.

Every call sizes its output from the documented capacity rules (_capacity),
so that a refusal is always the library's own. Calls on inputs shorter than
RELEASE_FROM bytes keep the interpreter lock (see _library.Library).
"""

from __future__ import annotations

import binascii
import ctypes
import hmac
from enum import IntEnum
from typing import Callable, Optional, Sequence, Tuple, Union

from . import _capacity
from ._library import library

__all__ = [
    "Method", "DEFAULT_KEY", "QXError", "IrreversibleError", "encode", "decode", "encrypt",
    "decrypt", "encrypt_text", "decrypt_text", "reencode", "to_hs", "verify",
]

Data = Union[bytes, bytearray, memoryview, str]


class Method(IntEnum):
    """The library's method codes."""

    DES = 1
    DIGEST = 2
    AES = 3
    BASE64 = 4
    LETTERS = 5
    CBC = 6


_BY_CODE = {int(m): m for m in Method}
RESULT_ERROR = -1
RESULT_IRREVERSIBLE = -10000
_INT32_MAX = 2**31 - 1
# From this input length on, a call releases the interpreter lock: there the
# library's work outweighs handing the lock over (measured crossover: between
# 4 and 16 KiB for AES and CBC with 8 threads).
RELEASE_FROM = 8192

_KEYED = frozenset((Method.DES, Method.AES, Method.LETTERS, Method.CBC))
_RAW = frozenset((Method.DES, Method.DIGEST, Method.AES))
# Method 6 reads a key shorter than this as a NUL-terminated text.
_CBC_BYTE_KEY = 32
_ALNUM = frozenset(b"0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")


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


class QXError(Exception):
    """The library refused a call (``ResultError`` or another negative result).

    ``function`` is the export's name, ``method`` the method of the call (for
    a re-encoding the method decoded from, ``to_method`` the one encoded to),
    ``code`` the library's result.
    """

    def __init__(self, function: str, method: int, code: int,
                 to_method: Optional[int] = None) -> None:
        self.function = function
        self.method = _as_method_or_int(method)
        self.to_method = None if to_method is None else _as_method_or_int(to_method)
        self.code = code
        meaning = {RESULT_ERROR: "ResultError", RESULT_IRREVERSIBLE: "ResultIrreversible"}
        name = meaning.get(code, "result")
        if to_method is None:
            what = f"{function} with method {_describe(self.method)}"
        else:
            what = f"{function} from {_describe(self.method)} to {_describe(self.to_method)}"
        super().__init__(f"{what} failed with {name} ({code})")

    def __reduce__(self):
        # Rebuilt from its fields, so that it crosses process boundaries (Dask, multiprocessing).
        to = None if self.to_method is None else int(self.to_method)
        return (type(self), (self.function, int(self.method), self.code, to))


class IrreversibleError(QXError):
    """Decoding was asked for the one-way method 2 (``ResultIrreversible``)."""


def _as_method_or_int(value: int) -> Union["Method", int]:
    try:
        return Method(value)
    except ValueError:
        return int(value)


def _describe(method: Union[Method, int, None]) -> str:
    return f"{method.name} ({int(method)})" if isinstance(method, Method) else str(method)


def _method(value: Union[Method, int]) -> Method:
    found = _BY_CODE.get(value) if type(value) in (Method, int) else None
    if found is not None:
        return found
    if isinstance(value, bool) or not isinstance(value, int):
        raise TypeError(f"method must be a Method or an int, not {type(value).__name__}")
    return Method(value)


def _bytes(value: Data, encoding: str, what: str) -> bytes:
    if isinstance(value, bytes):
        data = value
    elif isinstance(value, str):
        data = value.encode(encoding)
    elif isinstance(value, (bytearray, memoryview)):
        data = bytes(value)
    else:
        raise TypeError(f"{what} must be bytes or str, not {type(value).__name__}")
    if len(data) > _INT32_MAX:
        raise ValueError(f"{what} is longer than the library's 32-bit lengths allow")
    return data


def _key(method: Method, key: Key, encoding: str, what: str = "key") -> Tuple[Optional[bytes], int]:
    """The key argument pair of one call; refuses what the method cannot take as it is."""
    if method not in _KEYED:
        if key is None or key is DEFAULT_KEY:
            return None, 0
        raise TypeError(f"method {method.name} takes no key")
    if key is None:
        raise TypeError(f"method {method.name} needs a {what}; pass key=DEFAULT_KEY for the "
                        "built-in one")
    if key is DEFAULT_KEY:
        return b"", 0
    data = _bytes(key, encoding, what)  # type: ignore[arg-type]
    if not data:
        raise TypeError(f"method {method.name} needs a {what}: an empty one is refused; pass "
                        "key=DEFAULT_KEY for the built-in one")
    as_text = method == Method.LETTERS or (method == Method.CBC and len(data) < _CBC_BYTE_KEY)
    if as_text and 0 in data:
        # The library reads this key up to its first NUL: the rest would be ignored.
        raise ValueError(f"method {method.name} reads this {what} as text, which ends at its "
                         "NUL byte")
    return data, len(data)


def _value(method: Method, value: Data, encoding: str, strict: bool) -> bytes:
    """The value to encode; with ``strict``, refused unless the method gives it back unchanged."""
    data = _bytes(value, encoding, "value")
    if not strict:
        return data
    if method == Method.LETTERS and not _ALNUM.issuperset(data):
        raise ValueError("method LETTERS gives back only ASCII letters and digits: this value "
                         "would not decode to itself (strict=False encodes it anyway)")
    if method == Method.CBC and 0 in data:
        raise ValueError("method CBC decodes up to the first NUL byte: this value would not "
                         "decode to itself (strict=False encodes it anyway)")
    return data


def _wipe(*buffers: ctypes.Array) -> None:
    """Zeroes buffers that may hold a plaintext before Python frees them unwiped."""
    for buffer in buffers:
        ctypes.memset(buffer, 0, ctypes.sizeof(buffer))


def _buffer(size: int) -> ctypes.Array:
    if size > _INT32_MAX:
        raise ValueError("the output would be larger than the library's 32-bit capacities allow")
    # Never empty, so that its address is a real one even where nothing is written.
    return ctypes.create_string_buffer(max(size, 1))


def _fail(function: str, method: int, code: int, to_method: Optional[int] = None) -> QXError:
    if code == RESULT_IRREVERSIBLE:
        return IrreversibleError(function, method, code, to_method)
    return QXError(function, method, code, to_method)


def _form(method: Method, raw: bytes) -> Union[bytes, str]:
    return raw if method in _RAW else raw.decode("ascii")


def _text_form(text: Data, encoding: str, what: str) -> bytes:
    # The text forms given back are ASCII whatever the value's encoding, which
    # need not map ASCII to itself (UTF-16); other text keeps the encoding.
    if isinstance(text, str) and text.isascii():
        encoding = "ascii"
    return _bytes(text, encoding, what)


def _stored(method: Method, stored: Data, encoding: str) -> bytes:
    if method in _RAW and isinstance(stored, str):
        raise TypeError(f"the stored form of method {method.name} is bytes, not str")
    return _text_form(stored, encoding, "stored value")


def _single(function: str, rule: Callable[[int, int], int], method: Method, data: bytes,
            key: Key, encoding: str) -> bytes:
    key_data, key_length = _key(method, key, encoding)
    n = len(data)
    capacity = rule(method, _capacity.length(method, data))
    out = _buffer(capacity)
    lib = library()
    export = getattr(lib.hold if n < RELEASE_FROM else lib.release, function)
    try:
        r = export(method, data, n, out, capacity, key_data, key_length)
        if r < 0:
            raise _fail(function, method, r)
        return ctypes.string_at(out, r)
    finally:
        _wipe(out)


def encode(method: Union[Method, int], value: Data, key: Key = None, *, encoding: str = "utf-8",
           strict: bool = True) -> Union[bytes, str]:
    """Encodes ``value`` with ``method`` (QXEncode).

    Methods DES, DIGEST and AES give ``bytes``; BASE64, LETTERS and CBC give
    ``str``. DES, AES, LETTERS and CBC need ``key`` (``DEFAULT_KEY`` for the
    built-in one). With ``strict`` (the default) a value that the method
    cannot give back unchanged raises ``ValueError``: for LETTERS anything but
    ASCII letters and digits, for CBC a NUL byte.
    """
    m = _method(method)
    data = _value(m, value, encoding, strict)
    return _form(m, _single("QXEncode", _capacity.encode_capacity, m, data, key, encoding))


def decode(method: Union[Method, int], stored: Data, key: Key = None, *,
           encoding: str = "utf-8") -> bytes:
    """Decodes what :func:`encode` gave back into the value; DIGEST raises ``IrreversibleError``.

    DES, AES and LETTERS go through QXDecrypt, BASE64 through QXDecryptText
    (so that the empty text gives the empty value), CBC and DIGEST through
    QXReEncode into Base64.
    """
    m = _method(method)
    data = _stored(m, stored, encoding)
    if m in (Method.DES, Method.AES, Method.LETTERS):
        return _single("QXDecrypt", _capacity.decode_capacity, m, data, key, encoding)
    if m == Method.BASE64:
        return _single("QXDecryptText", _capacity.decrypt_text_capacity, m, data, key, encoding)
    text = _reencode(data, m, Method.BASE64, key, None, encoding)
    return binascii.a2b_base64(text)


def encrypt(method: Union[Method, int], value: Data, key: Key = None, *,
            encoding: str = "utf-8", strict: bool = True) -> Union[bytes, str]:
    """Encrypts ``value`` (QXEncrypt): methods DES, AES, BASE64 and LETTERS; others raise QXError."""
    m = _method(method)
    data = _value(m, value, encoding, strict)
    return _form(m, _single("QXEncrypt", _capacity.encode_capacity, m, data, key, encoding))


def decrypt(method: Union[Method, int], stored: Data, key: Key = None, *,
            encoding: str = "utf-8") -> bytes:
    """Decrypts what :func:`encrypt` gave back (QXDecrypt); the empty BASE64 text is refused."""
    m = _method(method)
    data = _stored(m, stored, encoding)
    return _single("QXDecrypt", _capacity.decode_capacity, m, data, key, encoding)


def encrypt_text(method: Union[Method, int], value: Data, key: Key = None, *,
                 encoding: str = "utf-8", strict: bool = True) -> str:
    """Encrypts into text (QXEncryptText): DES and AES ciphertext as Base64, BASE64 and LETTERS as
    :func:`encrypt`."""
    m = _method(method)
    data = _value(m, value, encoding, strict)
    text = _single("QXEncryptText", _capacity.encrypt_text_capacity, m, data, key, encoding)
    return text.decode("ascii")


def decrypt_text(method: Union[Method, int], text: Data, key: Key = None, *,
                 encoding: str = "utf-8") -> bytes:
    """Decrypts what :func:`encrypt_text` gave back (QXDecryptText).

    The library decodes DES and AES text in place in its input: it is given a
    copy, so ``text`` is never changed.
    """
    m = _method(method)
    data = _text_form(text, encoding, "text")
    key_data, key_length = _key(m, key, encoding)
    n = len(data)
    capacity = _capacity.decrypt_text_capacity(m, _capacity.length(m, data))
    out = _buffer(capacity)
    copy = ctypes.create_string_buffer(data, n + 1)
    lib = library()
    export = (lib.hold if n < RELEASE_FROM else lib.release).QXDecryptText
    try:
        r = export(m, copy, n, out, capacity, key_data, key_length)
        if r < 0:
            raise _fail("QXDecryptText", m, r)
        return ctypes.string_at(out, r)
    finally:
        _wipe(out, copy)  # DES and AES leave the plaintext in the copy too


def _reencode(data: bytes, from_m: Method, to_m: Method, from_key: Key, to_key: Key,
              encoding: str) -> bytes:
    fk, fk_length = _key(from_m, from_key, encoding, "from_key")
    tk, tk_length = _key(to_m, to_key, encoding, "to_key")
    n = len(data)
    capacity = _capacity.reencode_capacity(from_m, to_m, _capacity.length(from_m, data))
    out = _buffer(capacity)
    lib = library()
    export = (lib.hold if n < RELEASE_FROM else lib.release).QXReEncode
    try:
        r = export(data, n, out, capacity, from_m, fk, fk_length, to_m, tk, tk_length)
        if r < 0:
            raise _fail("QXReEncode", from_m, r, to_m)
        return ctypes.string_at(out, r)
    finally:
        _wipe(out)


def reencode(stored: Data, from_method: Union[Method, int], to_method: Union[Method, int],
             from_key: Key = None, to_key: Key = None, *,
             encoding: str = "utf-8") -> Union[bytes, str]:
    """Re-encodes a stored value from one method and key to another in one call (QXReEncode).

    The result is ``bytes`` for DES, DIGEST and AES, ``str`` otherwise. The
    plaintext stays inside the library, so no round-trip check is made: a
    value re-encoded to LETTERS or CBC is subject to those methods' limits.
    """
    from_m, to_m = _method(from_method), _method(to_method)
    data = _stored(from_m, stored, encoding)
    return _form(to_m, _reencode(data, from_m, to_m, from_key, to_key, encoding))


def to_hs(stored: Data, method: Union[Method, int], key: Key = None,
          hs_key: Optional[Sequence[int]] = None, *, encoding: str = "utf-8",
          strict: bool = True) -> str:
    """The 24-digit Hs form of a stored password (QX2HsReEncode, or QX2HsReEncodeExt for
    ``hs_key``, a pair of 32-bit words: first, second).

    Only the first 8 characters count, which is the nature of the form. The
    form reads the password up to a NUL byte: with ``strict`` (the default) a
    password with a NUL among its first 8 bytes raises ``ValueError`` (found
    by decoding the stored value once more) rather than giving the form of a
    shorter password.
    """
    m = _method(method)
    data = _stored(m, stored, encoding)
    key_data, key_length = _key(m, key, encoding)
    n = len(data)
    capacity = _capacity.hs_capacity(m, _capacity.length(m, data))
    out = _buffer(capacity)
    lib = library()
    exports = lib.hold if n < RELEASE_FROM else lib.release
    if hs_key is None:
        function = "QX2HsReEncode"
        r = exports.QX2HsReEncode(data, n, out, capacity, m, key_data, key_length)
    else:
        words = tuple(hs_key)
        if len(words) != 2 or not all(isinstance(w, int) and 0 <= w < 2**32 for w in words):
            raise ValueError("hs_key is a pair of 32-bit unsigned words (first, second)")
        function = "QX2HsReEncodeExt"
        pair = (ctypes.c_uint32 * 2)(*words)
        r = exports.QX2HsReEncodeExt(data, n, out, capacity, m, key_data, key_length, pair)
    if r < 0:
        raise _fail(function, m, r)
    if strict and m in (Method.DES, Method.AES, Method.BASE64):  # the others never hold a NUL
        if 0 in decode(m, data, key, encoding=encoding)[:8]:
            raise ValueError("the Hs form reads a password up to its first NUL byte: this "
                             "password would give the form of a shorter one (strict=False "
                             "converts it anyway)")
    return out.value.decode("ascii")


def verify(password: Data, stored: Data, method: Union[Method, int], key: Key = None, *,
           encoding: str = "utf-8") -> bool:
    """True when ``password`` encodes with ``method`` and ``key`` to ``stored``.

    The comparison takes the same time wherever the forms differ
    (``hmac.compare_digest``).
    """
    m = _method(method)
    expected = _stored(m, stored, encoding)
    actual = encode(m, password, key, encoding=encoding, strict=False)
    if isinstance(actual, str):
        actual = actual.encode("ascii")
    return hmac.compare_digest(actual, expected)
