"""A small project as a site would set it up: the app, its hashers after Argon2, keys from the
environment, a user model of its own, SQLite."""

import os

SECRET_KEY = "test project only"
DEBUG = False
USE_TZ = True
INSTALLED_APPS = [
    "django.contrib.auth",
    "django.contrib.contenttypes",
    "accounts",
    "qxencodecli.django",
]
AUTH_USER_MODEL = "accounts.User"
DATABASES = {
    "default": {"ENGINE": "django.db.backends.sqlite3", "NAME": os.environ["QX_DJANGO_DB"]},
}
DEFAULT_AUTO_FIELD = "django.db.models.AutoField"
PASSWORD_HASHERS = [
    # Django's Argon2 hasher at a small cost, so that the tests run quickly.
    "site_settings.hashers.QuickArgon2PasswordHasher",
    "qxencodecli.django.QXDesHasher",
    "qxencodecli.django.QXDigestHasher",
    "qxencodecli.django.QXAesHasher",
    "qxencodecli.django.QXBase64Hasher",
    "qxencodecli.django.QXLettersHasher",
    "qxencodecli.django.QXCbcHasher",
    "qxencodecli.django.QXHsHasher",
]
QXENCODE_KEYS = {
    "des": "QX_TEST_DES_KEY",
    "aes": b"the aes key of the test site....",
    "letters": "QX_TEST_LETTERS_KEY",
    "cbc": "QX_TEST_CBC_KEY",
    "hs": (0x89ABCDEF, 0x1234),
}
