"""passlib handlers for the library's stored forms, so that a web application moves its users off
them at login::

    from qxencodecli import Method
    from qxencodecli.passlib import make_context

    context = make_context(legacy=Method.CBC, key=site_key)
    ok, new_hash = context.verify_and_update(password, stored)
    if ok and new_hash:
        save(new_hash)          # an Argon2 string from now on

Needs passlib (``pip install qxencodecli[passlib]``; Debian: ``python3-passlib``
and, for its argon2 scheme, ``python3-argon2``).

One legacy handler per context. The stored forms cannot be told apart from
one another: hex (DES, AES, DIGEST; DIGEST is 32 digits) of a length that is
a multiple of 4 is also Base64 text; Base64 text is both a BASE64 and a CBC
form (and the ``raw_format="base64"`` form of DES, AES and DIGEST); 40
letters A to P are also Base64 text, and letters A to F alone also hex. So a
context holding two of these handlers would hand a value to the wrong one,
and the right password would fail. :func:`make_context` builds the context
with Argon2 first and exactly one legacy handler.
"""

from __future__ import annotations

import base64
import binascii
import re
from typing import Any, Optional, Type, Union

from passlib import exc, registry
from passlib.context import CryptContext
from passlib.utils import handlers as uh
from passlib.utils.handlers import validate_secret  # type: ignore[attr-defined]

from ._api import encode, verify
from ._keys import Key
from ._methods import FACTS, Method, as_method

__all__ = ["capped_argon2", "make_context", "make_handler", "QXHandler"]

# Used with fullmatch: "$" would also take a trailing newline.
_NAME = re.compile(r"[a-z0-9_]+")
_HEX = re.compile(r"(?:[0-9a-fA-F]{2})+")
_LETTERS = re.compile(r"(?:[A-P]{20})+")
_RAW_FORMATS = ("hex", "base64")

# The most a stored Argon2 string may ask a check for, as the qxencode tool allows: a string
# names its own cost, and one crafted row took a check to 4 GiB (or 65 536 passes).
ARGON2_MAX_MEMORY_KIB = 262144
ARGON2_MAX_TIME = 10


def _canonical_base64(text: str) -> Optional[bytes]:
    """The bytes of ``text`` if it is Base64 exactly as the library writes it, else None."""
    if not text or len(text) % 4:
        return None
    try:
        data = base64.b64decode(text.encode("ascii"), validate=True)
    except (binascii.Error, UnicodeEncodeError, ValueError):
        return None
    return data if base64.b64encode(data).decode("ascii") == text else None


def _text(hash: Union[str, bytes]) -> Optional[str]:
    if isinstance(hash, bytes):
        try:
            return hash.decode("ascii")
        except UnicodeDecodeError:
            return None
    return hash if isinstance(hash, str) else None


class QXHandler(uh.StaticHandler):
    """A passlib handler for one method and key; made by :func:`make_handler`."""

    name = "qx"
    setting_kwds = ()
    checksum_size = None
    _qx_method: Method = Method.BASE64
    _qx_key: Key = None
    _qx_raw_format = "hex"

    @classmethod
    def _canonical(cls, text: str) -> bool:
        m = cls._qx_method
        if FACTS[m].raw:
            if cls._qx_raw_format == "hex":
                return _HEX.fullmatch(text) is not None and (m != Method.DIGEST or len(text) == 32)
            data = _canonical_base64(text)
            return data is not None and (m != Method.DIGEST or len(data) == 16)
        if m == Method.LETTERS:
            return _LETTERS.fullmatch(text) is not None
        data = _canonical_base64(text)
        return data is not None and (m != Method.CBC or len(data) >= 16)

    @classmethod
    def identify(cls, hash: Union[str, bytes]) -> bool:
        """True for a value in this handler's canonical form (hex in either case), and for the
        empty value, which is absent and verifies False. See the module for the forms that
        cannot be told apart from this one's."""
        text = _text(hash)
        return text is not None and (text == "" or cls._canonical(text))

    @classmethod
    def _norm_hash(cls, hash: str) -> str:
        raw_hex = FACTS[cls._qx_method].raw and cls._qx_raw_format == "hex"
        return hash.lower() if raw_hex else hash

    @classmethod
    def from_string(cls, hash: Union[str, bytes], **context: Any) -> "QXHandler":
        text = _text(hash)
        if text is None or not cls._canonical(text):
            raise exc.InvalidHashError(cls)
        return super().from_string(text, **context)

    @classmethod
    def verify(cls, secret: Union[str, bytes], hash: Union[str, bytes], **context: Any) -> bool:
        """False for the empty stored value; ``PasswordValueError`` for a password that the form
        cannot tell apart from another (a NUL where the form reads up to one)."""
        validate_secret(secret)
        if _text(hash) == "":
            return False
        text = cls.from_string(hash).checksum or ""
        stored: Union[str, bytes] = text
        if FACTS[cls._qx_method].raw:
            stored = bytes.fromhex(text) if cls._qx_raw_format == "hex" else \
                base64.b64decode(text)
        try:
            return verify(cls._qx_method, secret, stored, cls._qx_key)
        except ValueError as error:
            raise exc.PasswordValueError(str(error)) from None

    def _calc_checksum(self, secret: Union[str, bytes]) -> str:
        try:
            form = encode(self._qx_method, secret, self._qx_key)
        except ValueError as error:
            raise exc.PasswordValueError(str(error)) from None
        if isinstance(form, str):
            return form
        if self._qx_raw_format == "hex":
            return form.hex()
        return base64.b64encode(form).decode("ascii")


def make_handler(name: str, method: Union[Method, int], key: Key = None,
                 raw_format: str = "hex", register: bool = True) -> Type[QXHandler]:
    """A passlib handler class for values stored with ``method`` and ``key``.

    ``key`` is needed for DES, AES, LETTERS and CBC (``DEFAULT_KEY`` for the
    built-in one). The raw forms of DES, DIGEST and AES are read as hex in
    either case and written in lower case, or with ``raw_format="base64"`` as
    Base64. With ``register`` (the default) the handler is registered with
    passlib under ``name``; a name that a handler of another kind already
    holds is refused.
    """
    m = as_method(method)
    if not _NAME.fullmatch(name):
        raise ValueError("a passlib handler name is lower-case letters, digits and '_'")
    if raw_format not in _RAW_FORMATS:
        raise ValueError(f"raw_format must be one of {_RAW_FORMATS}")
    # Fails now, not at the first login, on a key missing or one the method cannot take.
    encode(m, b"probe", key)
    handler = type(f"qx_handler_{name}", (QXHandler,), {
        "name": name,
        "_qx_method": m,
        "_qx_key": key,
        "_qx_raw_format": raw_format,
        "__module__": __name__,
        "__doc__": f"passlib handler {name!r}: method {m.name}, {raw_format} raw form.",
    })
    if register:
        existing = registry.get_crypt_handler(name, None)  # type: ignore[no-untyped-call]
        if existing is not None:
            if not (isinstance(existing, type) and issubclass(existing, QXHandler)):
                raise ValueError(f"passlib already has a handler named {name!r}")
        registry.register_crypt_handler(handler, force=True)
    return handler


def capped_argon2(max_memory_kib: int = ARGON2_MAX_MEMORY_KIB,
                  max_time: int = ARGON2_MAX_TIME) -> Any:
    """passlib's argon2 handler refusing, before any check, a stored string that asks for more
    than ``max_memory_kib`` KiB or ``max_time`` passes (``MalformedHashError``)."""
    from passlib.hash import argon2

    class capped(argon2):
        @classmethod
        def from_string(cls, hash: Union[str, bytes], **context: Any) -> Any:
            found = super().from_string(hash)  # type: ignore[no-untyped-call]
            if found.memory_cost > max_memory_kib or found.rounds > max_time:
                raise exc.MalformedHashError(
                    cls, f"the string asks for {found.memory_cost} KiB and {found.rounds} passes; "
                    f"a check allows {max_memory_kib} KiB and {max_time} (argon2_max_memory_kib, "
                    "argon2_max_time)")
            return found

        @classmethod
        def verify(cls, secret: Union[str, bytes], hash: Union[str, bytes], **kw: Any) -> bool:
            # The backend's own verify reads the cost without from_string.
            cls.from_string(hash)
            return bool(super().verify(secret, hash, **kw))  # type: ignore[no-untyped-call]

    return capped


def make_context(legacy: Union[Method, int], key: Key = None, *, raw_format: str = "hex",
                 name: Optional[str] = None, argon2_max_memory_kib: int = ARGON2_MAX_MEMORY_KIB,
                 argon2_max_time: int = ARGON2_MAX_TIME, **settings: Any) -> CryptContext:
    """The upgrade context: Argon2 first (what new hashes are), then the one legacy handler for
    ``legacy`` and ``key``, deprecated, so that ``verify_and_update`` gives an Argon2 hash at the
    first good login. ``name`` defaults to ``qx_`` and the method's name (``qx_cbc``); other
    keyword arguments go to ``CryptContext`` (``argon2__memory_cost=...``). A stored Argon2
    string that asks for more than ``argon2_max_memory_kib`` KiB or ``argon2_max_time`` passes
    is refused before it is checked (see :func:`capped_argon2`)."""
    if isinstance(legacy, (list, tuple, set, frozenset)):
        raise TypeError("one legacy method per context: the stored forms of two methods cannot "
                        "be told apart (see qxencodecli.passlib)")
    for taken in ("schemes", "default", "deprecated"):
        if taken in settings:
            raise TypeError(f"make_context sets {taken!r} itself: Argon2 first, then the legacy "
                            "handler, deprecated")
    m = as_method(legacy, "legacy")
    handler = make_handler(name or f"qx_{FACTS[m].name}", m, key, raw_format)
    argon2 = capped_argon2(argon2_max_memory_kib, argon2_max_time)
    return CryptContext(schemes=[argon2, handler.name], default="argon2",
                        deprecated=[handler.name], **settings)
