"""Keys from ``settings.QXENCODE_KEYS``: the lower-case method name (``"des"``, ``"aes"``,
``"letters"``, ``"cbc"``; ``"hs"`` for the Hs key pair) to the key as bytes, to a str naming
the environment variable that holds it, or to ``qxencodecli.DEFAULT_KEY`` for the built-in one.
The Hs pair is two 32-bit words ``(first, second)``, or ``b"first:second"`` in hex; without it
the built-in pair is used."""

from __future__ import annotations

import os
import re
from typing import Any, List, Optional, Tuple

from django.conf import settings  # type: ignore[import]
from django.core.exceptions import ImproperlyConfigured  # type: ignore[import]
from django.utils.module_loading import import_string  # type: ignore[import]

from .._keys import DEFAULT_KEY, Key

SETTING = "QXENCODE_KEYS"
_HS_PAIR = re.compile(rb"(?:0[xX])?([0-9a-fA-F]{1,8}):(?:0[xX])?([0-9a-fA-F]{1,8})")


def _configured(name: str) -> Any:
    keys = getattr(settings, SETTING, None) or {}
    return keys.get(name)


def _from_environment(name: str, variable: str) -> bytes:
    value = os.environb.get(variable.encode()) if os.name != "nt" else \
        os.environ.get(variable, "").encode() or None
    if value is None:
        raise ImproperlyConfigured(f"{SETTING}[{name!r}] names the environment variable "
                                   f"{variable}, which is not set")
    if not value:
        raise ImproperlyConfigured(f"{SETTING}[{name!r}]: the environment variable {variable} is "
                                   "empty")
    return value


def key_for(name: str) -> Key:
    """The key of method ``name``; ImproperlyConfigured when it is missing."""
    value = _configured(name)
    if value is None:
        raise ImproperlyConfigured(f"settings.{SETTING} has no key for {name!r}")
    if value is DEFAULT_KEY or isinstance(value, (bytes, bytearray)):
        return value  # type: ignore[no-any-return]
    if isinstance(value, str):
        return _from_environment(name, value)
    raise ImproperlyConfigured(f"{SETTING}[{name!r}] is bytes, a str naming an environment "
                               "variable, or qxencodecli.DEFAULT_KEY")


def hs_key() -> Optional[Tuple[int, int]]:
    """The Hs key pair, or None for the built-in one."""
    value = _configured("hs")
    if value is None or value is DEFAULT_KEY:
        return None
    if isinstance(value, (tuple, list)) and len(value) == 2 and \
            all(isinstance(w, int) and 0 <= w < 2**32 for w in value):
        return (value[0], value[1])
    text = _from_environment("hs", value) if isinstance(value, str) else value
    found = _HS_PAIR.fullmatch(text) if isinstance(text, (bytes, bytearray)) else None
    if found is None:
        # The value is a secret: say which setting, not what it holds.
        raise ImproperlyConfigured(f"{SETTING}['hs'] is a pair of 32-bit words, or two hex words "
                                   "first:second")
    return (int(found.group(1), 16), int(found.group(2), 16))


def check_hasher_keys(app_configs: Any = None, **kwargs: Any) -> List[Any]:
    """A system check: every hasher of this app in PASSWORD_HASHERS has a key it can use."""
    from django.core import checks  # type: ignore[import]

    from .hashers import QXLegacyHasher
    errors = []
    for path in getattr(settings, "PASSWORD_HASHERS", []):
        try:
            hasher = import_string(path)
        except ImportError:
            continue
        if isinstance(hasher, type) and issubclass(hasher, QXLegacyHasher):
            try:
                hasher().check_key()
            except (ImproperlyConfigured, OSError, TypeError, ValueError) as error:
                errors.append(checks.Error(f"{path}: {error}", id="qxencodecli.E001"))
    return errors
