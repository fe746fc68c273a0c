"""One Django password hasher per legacy stored form: ``qx_des$<hex>``, ``qx_digest$<hex>``,
``qx_aes$<hex>``, ``qx_base64$<text>``, ``qx_letters$<text>``, ``qx_cbc$<text>`` and
``qx_hs$<24 digits>``, raw forms as lower-case hex after the prefix (hex in upper case is read
too). Each asks to be updated, so that Django stores the first hasher's hash (Argon2) at the
first good login."""

from __future__ import annotations

import re
import threading
from typing import Any, Dict, Optional, Tuple, Type

from django.contrib.auth.hashers import (  # type: ignore[import]
    Argon2PasswordHasher, BasePasswordHasher, get_hasher, get_hashers, mask_hash)
from django.utils.translation import gettext_noop as _  # type: ignore[import]

from .._api import encode, hs_form, verify, verify_hs
from .._buffers import Data
from .._errors import QXError
from .._methods import FACTS, Method
from . import keys

_HEX = re.compile(r"(?:[0-9a-fA-F]{2})+")
_FORMS = {
    # The stored form after the prefix, as the library writes it.
    Method.DES: _HEX,
    Method.DIGEST: re.compile(r"[0-9a-fA-F]{32}"),
    Method.AES: _HEX,
    Method.BASE64: re.compile(r"(?:[A-Za-z0-9+/]{4})*(?:[A-Za-z0-9+/]{2}==|[A-Za-z0-9+/]{3}=)?"),
    Method.LETTERS: re.compile(r"(?:[A-P]{20})+"),
    Method.CBC: re.compile(r"(?:[A-Za-z0-9+/]{4}){5,}(?:[A-Za-z0-9+/]{2}==|[A-Za-z0-9+/]{3}=)?"),
}
_HS_FORM = re.compile(r"[0-9]{24}")

_dummies: Dict[Tuple[Any, ...], str] = {}
_dummies_lock = threading.Lock()


def _argon2() -> Any:
    """The Argon2 hasher of the settings, whose cost a legacy check is to match."""
    first = get_hashers()[0]
    if first.algorithm == "argon2":
        return first
    try:
        return get_hasher("argon2")
    except ValueError:
        return Argon2PasswordHasher()


def _dummy_verify(password: str) -> None:
    """An Argon2 check that cannot succeed: Django 3.2 evens out the time of a failed check only
    for the first hasher, so without it a login would show whether a user's password is still
    in a legacy form."""
    hasher = _argon2()
    params = (type(hasher), getattr(hasher, "time_cost", None),
              getattr(hasher, "memory_cost", None), getattr(hasher, "parallelism", None))
    with _dummies_lock:
        encoded = _dummies.get(params)
        if encoded is None:
            encoded = _dummies[params] = hasher.encode("qxencodecli: no password", hasher.salt())
    try:
        password.encode("utf-8")
    except UnicodeError:
        password = password.encode("utf-8", "surrogatepass").decode("latin-1")
    hasher.verify(password, encoded)


class QXLegacyHasher(BasePasswordHasher):  # type: ignore[misc]
    """The hashers' shared part; a subclass names its ``algorithm`` and ``method`` (None: the Hs
    form)."""

    algorithm = "qx"
    method: Optional[Method] = None

    def _key_name(self) -> Optional[str]:
        if self.method is None:
            return "hs"
        return FACTS[self.method].name if FACTS[self.method].key_bytes else None

    def check_key(self) -> None:
        """Raises ImproperlyConfigured, TypeError or ValueError for a key this form cannot use."""
        if self.method is None:
            hs_form(b"probe", keys.hs_key())
        else:
            name = self._key_name()
            encode(self.method, b"probe", keys.key_for(name) if name else None)

    def _form(self, password: Data) -> str:
        if self.method is None:
            return hs_form(password, keys.hs_key())
        name = self._key_name()
        form = encode(self.method, password, keys.key_for(name) if name else None)
        return form.hex() if isinstance(form, bytes) else form

    def _matches(self, password: Data, stored: str) -> bool:
        if self.method is None:
            return _HS_FORM.fullmatch(stored) is not None and \
                verify_hs(password, stored, keys.hs_key())
        if _FORMS[self.method].fullmatch(stored) is None:
            return False
        name = self._key_name()
        key = keys.key_for(name) if name else None
        value: Data = bytes.fromhex(stored) if FACTS[self.method].raw else stored
        return verify(self.method, password, value, key)

    def salt(self) -> str:
        return ""

    def encode(self, password: str, salt: str) -> str:
        """The legacy form of ``password`` (only for tests and imports: new hashes are the first
        hasher's). Raises ValueError for a password the form cannot give back."""
        if salt:
            raise ValueError("legacy forms take no salt")
        return f"{self.algorithm}${self._form(password)}"

    def decode(self, encoded: str) -> Dict[str, Any]:
        algorithm, _, stored = encoded.partition("$")
        return {"algorithm": algorithm, "hash": stored, "salt": ""}

    def verify(self, password: str, encoded: str) -> bool:
        """Never raises for a password: one the form cannot tell apart from another (a NUL
        where the form reads up to one) verifies False, as does a value not in the form."""
        algorithm, _, stored = encoded.partition("$")
        try:
            ok = algorithm == self.algorithm and bool(stored) and self._matches(password, stored)
        except (ValueError, QXError):
            ok = False
        _dummy_verify(password)
        return ok

    def safe_summary(self, encoded: str) -> Dict[str, str]:
        decoded = self.decode(encoded)
        return {_("algorithm"): decoded["algorithm"], _("hash"): mask_hash(decoded["hash"])}

    def must_update(self, encoded: str) -> bool:
        return True

    def harden_runtime(self, password: str, encoded: str) -> None:
        # verify() has evened out the time already.
        pass


def _hasher(name: str, algorithm: str, method: Optional[Method]) -> Type[QXLegacyHasher]:
    return type(name, (QXLegacyHasher,), {
        "algorithm": algorithm, "method": method, "__module__": __name__,
        "__doc__": f"Django's password hasher for {algorithm}$ values."})


QXDesHasher = _hasher("QXDesHasher", "qx_des", Method.DES)
QXDigestHasher = _hasher("QXDigestHasher", "qx_digest", Method.DIGEST)
QXAesHasher = _hasher("QXAesHasher", "qx_aes", Method.AES)
QXBase64Hasher = _hasher("QXBase64Hasher", "qx_base64", Method.BASE64)
QXLettersHasher = _hasher("QXLettersHasher", "qx_letters", Method.LETTERS)
QXCbcHasher = _hasher("QXCbcHasher", "qx_cbc", Method.CBC)
QXHsHasher = _hasher("QXHsHasher", "qx_hs", None)
