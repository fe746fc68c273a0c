"""The Django app in a small project (tests/django_project: settings, a user model of its own,
SQLite): the seven hashers, authenticate() moving a user to Argon2 at the first login, and the
management command qxencode_import."""

from __future__ import annotations

import os
import subprocess
import sys
from pathlib import Path

import pytest

import qxencodecli as qx

M = qx.Method
HERE = Path(__file__).resolve().parent
PROJECT = HERE / "django_project"
KEYS = {"QX_TEST_DES_KEY": "d3s-key!", "QX_TEST_LETTERS_KEY": "Letters07",
        "QX_TEST_CBC_KEY": "the cbc key"}
AES_KEY = b"the aes key of the test site...."
HS_PAIR = (0x89ABCDEF, 0x1234)


@pytest.fixture(scope="module")
def site(tmp_path_factory):
    database = tmp_path_factory.mktemp("site") / "site.sqlite3"
    os.environ.update(KEYS, QX_DJANGO_DB=str(database),
                      DJANGO_SETTINGS_MODULE="site_settings.settings")
    sys.path.insert(0, str(PROJECT))
    import django
    from django.core.management import call_command
    django.setup()
    call_command("migrate", verbosity=0)
    return database


def legacy(method, password: str) -> str:
    """A password's raw legacy form, as the old system stored it."""
    keys = {M.DES: KEYS["QX_TEST_DES_KEY"], M.AES: AES_KEY,
            M.LETTERS: KEYS["QX_TEST_LETTERS_KEY"], M.CBC: KEYS["QX_TEST_CBC_KEY"]}
    if method == "hs":
        return qx.hs_form(password, HS_PAIR)
    form = qx.encode(method, password, keys.get(method))
    return form.hex() if isinstance(form, bytes) else form


FORMS = [(M.DES, "QXDesHasher"), (M.DIGEST, "QXDigestHasher"), (M.AES, "QXAesHasher"),
         (M.BASE64, "QXBase64Hasher"), (M.LETTERS, "QXLettersHasher"), (M.CBC, "QXCbcHasher"),
         ("hs", "QXHsHasher")]


@pytest.mark.parametrize("method, name", FORMS, ids=[n for _, n in FORMS])
def test_hashers(site, method, name):
    from qxencodecli import django as app
    hasher = getattr(app, name)()
    stored = legacy(method, "hunter2")
    encoded = f"{hasher.algorithm}${stored}"
    assert hasher.encode("hunter2", hasher.salt()) == encoded
    assert hasher.verify("hunter2", encoded) and not hasher.verify("hunter3", encoded)
    if method in (M.DES, M.DIGEST, M.AES):
        assert hasher.verify("hunter2", f"{hasher.algorithm}${stored.upper()}")
    # A password the form cannot tell apart from another verifies False, never raises.
    for password in ("hunter2\0", "hunter2\0anything", "hunter2" + "\0" * 16, "\udcff"):
        assert not hasher.verify(password, encoded)
    for broken in (f"{hasher.algorithm}$", f"{hasher.algorithm}$zz!", f"qx_other${stored}"):
        assert not hasher.verify("hunter2", broken)
    assert hasher.must_update(encoded)
    assert stored not in str(hasher.safe_summary(encoded))


def test_legacy_check_costs_an_argon2_check(site, monkeypatch):
    # Django 3.2 evens out the time of a failed check only for its first hasher.
    from site_settings.hashers import QuickArgon2PasswordHasher

    from qxencodecli.django import QXCbcHasher
    calls = []
    real = QuickArgon2PasswordHasher.verify

    def counted(self, password, encoded):
        calls.append(password)
        return real(self, password, encoded)
    monkeypatch.setattr(QuickArgon2PasswordHasher, "verify", counted)
    encoded = "qx_cbc$" + legacy(M.CBC, "hunter2")
    for password in ("hunter2", "wrong", "hunter2\0"):
        QXCbcHasher().verify(password, encoded)
    assert calls == ["hunter2", "wrong", "hunter2\0"]


@pytest.mark.parametrize("method, algorithm", [(M.CBC, "qx_cbc"), (M.DIGEST, "qx_digest"),
                                               ("hs", "qx_hs")])
def test_authenticate_moves_a_user_to_argon2(site, method, algorithm):
    from django.contrib.auth import authenticate, get_user_model
    users = get_user_model()
    users.objects.all().delete()
    users.objects.create(username="ann", password=f"{algorithm}${legacy(method, 'hunter2')}")
    assert authenticate(username="ann", password="hunter3") is None
    # A NUL makes no other password of it: refused, and the legacy value stays.
    assert authenticate(username="ann", password="hunter2\0") is None
    assert users.objects.get(username="ann").password.startswith(algorithm + "$")
    assert authenticate(username="ann", password="hunter2") is not None
    assert users.objects.get(username="ann").password.startswith("argon2$")
    assert authenticate(username="ann", password="hunter2") is not None
    assert authenticate(username="ann", password="hunter3") is None


def manage(site, *args, env=None):
    package = str(HERE.parent)
    done = subprocess.run(
        [sys.executable, "manage.py", *args], cwd=PROJECT, capture_output=True, text=True,
        env={**os.environ, **KEYS, **(env or {}), "QX_DJANGO_DB": str(site),
             "PYTHONPATH": os.pathsep.join([package, str(PROJECT)])})
    return done


def rows(users):
    return sorted(users.objects.values_list("username", "password"))


def make_users(users, values):
    from django.db import connections
    users.objects.all().delete()
    for i, value in enumerate(values):
        users.objects.create(username=f"u{i}", password=value)
    connections.close_all()


def test_import_converts_in_place_once(site):
    from django.contrib.auth import authenticate, get_user_model
    from django.contrib.auth.hashers import make_password
    users = get_user_model()
    passwords = [f"pässword {i}" for i in range(7)]
    make_users(users, [legacy(M.CBC, p) for p in passwords] +
               ["", make_password("already argon2"), "!unusable"])
    before = rows(users)
    dry = manage(site, "qxencode_import", "--model", "accounts.User", "--field", "password",
                 "--method", "cbc", "--batch", "3", "--dry-run")
    assert dry.returncode == 0, dry.stderr
    assert "7 values would be converted; 2 already in Django's form, 1 absent" in dry.stdout
    assert rows(users) == before
    done = manage(site, "qxencode_import", "--model", "accounts.User", "--field", "password",
                  "--method", "cbc", "--batch", "3")
    assert done.returncode == 0, done.stderr
    after = dict(rows(users))
    assert all(after[f"u{i}"].startswith("argon2$") for i in range(7))
    assert [after[f"u{i}"] for i in (7, 8, 9)] == [v for _, v in before[7:]]
    for i, password in enumerate(passwords):
        assert authenticate(username=f"u{i}", password=password) is not None
    assert authenticate(username="u8", password="already argon2") is not None
    again = manage(site, "qxencode_import", "--model", "accounts.User", "--field", "password",
                   "--method", "cbc", "--batch", "3")
    assert again.returncode == 0, again.stderr
    assert "0 values were converted; 9 already in Django's form, 1 absent" in again.stdout
    assert dict(rows(users)) == after


def test_import_under_a_wrong_key_changes_nothing(site):
    from django.contrib.auth import get_user_model
    users = get_user_model()
    make_users(users, [legacy(M.DES, f"password {i}") for i in range(5)])
    before = rows(users)
    args = ("qxencode_import", "--model", "accounts.User", "--field", "password", "--method",
            "des", "--batch", "2")
    wrong = manage(site, *args, env={"QX_TEST_DES_KEY": "wrongkey"})
    assert wrong.returncode != 0
    assert "the source key or method looks wrong: 2 of 2 values are not text" in wrong.stderr
    assert "the batch from accounts.User pk" in wrong.stderr
    assert rows(users) == before
    assert not [value for _, value in before if value in wrong.stderr]
    assert manage(site, *args).returncode == 0
    assert all(value.startswith("argon2$") for _, value in rows(users))


def test_import_wraps_one_way_forms_for_login(site):
    from django.contrib.auth import authenticate, get_user_model
    users = get_user_model()
    digest = legacy(M.DIGEST, "hunter2")
    make_users(users, [digest.upper(), legacy("hs", "hunter22")])
    done = manage(site, "qxencode_import", "--model", "accounts.User", "--field", "password",
                  "--method", "digest")
    assert done.returncode != 0 and "accounts.User pk" in done.stderr  # the Hs form is no digest
    assert rows(users)[0][1] == digest.upper()
    make_users(users, [digest.upper()])
    assert manage(site, "qxencode_import", "--model", "accounts.User", "--field", "password",
                  "--method", "digest").returncode == 0
    assert rows(users) == [("u0", f"qx_digest${digest}")]
    assert authenticate(username="u0", password="hunter2") is not None
    assert users.objects.get(username="u0").password.startswith("argon2$")
    make_users(users, [legacy("hs", "hunter22")])
    assert manage(site, "qxencode_import", "--model", "accounts.User", "--field", "password",
                  "--method", "hs").returncode == 0
    assert authenticate(username="u0", password="hunter22") is not None


def test_check_names_a_hasher_without_its_key(site, monkeypatch):
    from django.core.checks import run_checks
    assert not [e for e in run_checks() if e.id == "qxencodecli.E001"]
    monkeypatch.delenv("QX_TEST_CBC_KEY")
    errors = [e for e in run_checks() if e.id == "qxencodecli.E001"]
    assert [e.msg for e in errors] == [
        "qxencodecli.django.QXCbcHasher: QXENCODE_KEYS['cbc'] names the environment variable "
        "QX_TEST_CBC_KEY, which is not set"]
