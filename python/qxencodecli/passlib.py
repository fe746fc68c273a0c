"""passlib handlers for the library's stored forms, so that a web application
moves its users off them at login::

    from passlib.context import CryptContext
    from qxencodecli import Method
    from qxencodecli.passlib import make_handler

    make_handler("qx_cbc", Method.CBC, key=site_key)
    context = CryptContext(schemes=["argon2", "qx_cbc"], deprecated=["qx_cbc"])
    ok, new_hash = context.verify_and_update(password, stored)
    if ok and new_hash:
        save(new_hash)          # an Argon2 string from now on

Needs passlib (``pip install qxencodecli[passlib]``, Debian's
``python3-passlib``; its argon2 scheme uses ``python3-argon2``).
"""

from __future__ import annotations

import base64
import binascii
import re
from typing import Optional, Type, Union

from passlib import exc
from passlib import registry
from passlib.utils import handlers as uh

from ._api import _RAW, Key, Method, _method, encode

__all__ = ["make_handler", "QXHandler"]

# Used with fullmatch: "$" would also take a trailing newline.
_NAME = re.compile(r"[a-z0-9_]+")
_HEX = re.compile(r"(?:[0-9a-f]{2})+")
_LETTERS = re.compile(r"(?:[A-P]{20})+")
_RAW_FORMATS = ("hex", "base64")


def _canonical_base64(text: str) -> Optional[bytes]:
    """The bytes of ``text`` if it is Base64 exactly as the library writes it, else None."""
    if not text or len(text) % 4:
        return None
    try:
        data = base64.b64decode(text.encode("ascii"), validate=True)
    except (binascii.Error, UnicodeEncodeError, ValueError):
        return None
    return data if base64.b64encode(data).decode("ascii") == text else None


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
        if m in _RAW:
            if cls._qx_raw_format == "hex":
                ok = _HEX.fullmatch(text) is not None
                return ok and (m != Method.DIGEST or len(text) == 32)
            data = _canonical_base64(text)
            return data is not None and (m != Method.DIGEST or len(data) == 16)
        if m == Method.LETTERS:
            return _LETTERS.fullmatch(text) is not None
        data = _canonical_base64(text)
        if data is None:
            return False
        return m != Method.CBC or len(data) >= 16

    @classmethod
    def identify(cls, hash: Union[str, bytes]) -> bool:
        """True only for a value in this handler's canonical form."""
        try:
            text = hash.decode("ascii") if isinstance(hash, bytes) else hash
        except UnicodeDecodeError:
            return False
        return isinstance(text, str) and cls._canonical(text)

    @classmethod
    def from_string(cls, hash: Union[str, bytes], **context: object) -> "QXHandler":
        if not cls.identify(hash):
            raise exc.InvalidHashError(cls)
        return super().from_string(hash, **context)

    def _calc_checksum(self, secret: Union[str, bytes]) -> str:
        # The stored form as a legacy host made it, whatever the password holds.
        form = encode(self._qx_method, secret, self._qx_key, strict=False)
        if isinstance(form, str):
            return form
        if self._qx_raw_format == "hex":
            return form.hex()
        return base64.b64encode(form).decode("ascii")


def make_handler(name: str, method: Union[Method, int], key: Key = None,
                 raw_format: str = "hex", register: bool = True) -> Type[QXHandler]:
    """A passlib handler class for values stored with ``method`` and ``key``.

    ``key`` is needed for DES, AES, LETTERS and CBC (``DEFAULT_KEY`` for the
    built-in one). The raw forms of DES, DIGEST and AES are read and written
    as lower-case hex, or with ``raw_format="base64"`` as Base64. With
    ``register`` (the default) the handler is registered with passlib under
    ``name``, so that a ``CryptContext`` can name it among its schemes; a name
    that a handler of another kind already holds is refused.
    """
    m = _method(method)
    if not _NAME.fullmatch(name):
        raise ValueError("a passlib handler name is lower-case letters, digits and '_'")
    if raw_format not in _RAW_FORMATS:
        raise ValueError(f"raw_format must be one of {_RAW_FORMATS}")
    # Fails now, not at the first login, on a key missing or one the method cannot take.
    encode(m, b"probe", key, strict=False)
    handler = type(f"qx_handler_{name}", (QXHandler,), {
        "name": name,
        "_qx_method": m,
        "_qx_key": key,
        "_qx_raw_format": raw_format,
        "__module__": __name__,
        "__doc__": f"passlib handler {name!r}: method {m.name}, {raw_format} raw form.",
    })
    if register:
        existing = registry.get_crypt_handler(name, None)
        if existing is not None:
            if not (isinstance(existing, type) and issubclass(existing, QXHandler)):
                raise ValueError(f"passlib already has a handler named {name!r}")
        registry.register_crypt_handler(handler, force=True)
    return handler

