"""A fingerprint of the settings a library was built with, so that two installations can be
compared without showing a setting: stored values made under one set of settings can only be
read under the same set."""

from __future__ import annotations

import hashlib

from ._api import encode, hs_form
from ._keys import DEFAULT_KEY
from ._methods import Method

# Each probe meets settings: DES and AES under their built-in keys, the
# digest's initial state, LETTERS with a short key and a short text (the key
# fill, the text fill, the seeds), CBC with a short key (the stretch alphabet,
# the key mask), and the Hs form under the built-in pair.
_PROBE = b"qxprobe7"
_SALT = b"qxencodecli settings fingerprint"


def settings_fingerprint() -> str:
    """16 hex digits that change with any of the library's built-in settings.

    The probe encodings are run through scrypt, so that the fingerprint is no
    shortcut for searching the built-in DES key.
    """
    parts = [
        encode(Method.DES, _PROBE, DEFAULT_KEY),
        encode(Method.DIGEST, _PROBE),
        encode(Method.AES, _PROBE, DEFAULT_KEY),
        encode(Method.LETTERS, _PROBE, "k").encode("ascii"),
        encode(Method.CBC, _PROBE, "k").encode("ascii"),
        hs_form(_PROBE).encode("ascii"),
    ]
    joined = b"".join(len(p).to_bytes(4, "big") + p for p in parts)
    return hashlib.scrypt(joined, salt=_SALT, n=2**14, r=8, p=1, dklen=8).hex()
