"""Django support: password hashers for the legacy stored forms, so that users move to Argon2 at
their first login, and the management command ``qxencode_import``, which rewrites a column of
raw legacy values in place.

Add ``"qxencodecli.django"`` to ``INSTALLED_APPS``, the keys to
``QXENCODE_KEYS`` and the hashers after Argon2::

    PASSWORD_HASHERS = [
        "django.contrib.auth.hashers.Argon2PasswordHasher",
        "qxencodecli.django.QXCbcHasher",
    ]
    QXENCODE_KEYS = {"cbc": "SITE_CBC_KEY"}   # a str names an environment variable

Needs ``argon2-cffi`` (Debian: ``python3-argon2``), as Django's Argon2 hasher does.
"""

from .hashers import (QXAesHasher, QXBase64Hasher, QXCbcHasher, QXDesHasher, QXDigestHasher,
                      QXHsHasher, QXLegacyHasher, QXLettersHasher)

__all__ = [
    "QXAesHasher", "QXBase64Hasher", "QXCbcHasher", "QXDesHasher", "QXDigestHasher",
    "QXHsHasher", "QXLegacyHasher", "QXLettersHasher",
]
