"""passlib: a legacy value verified and upgraded to Argon2 at login, and what the handlers
accept and refuse."""

from __future__ import annotations

import base64

import argon2
import pytest
from passlib import exc
from passlib.context import CryptContext

import qxencodecli as qx
from qxencodecli.passlib import make_context, make_handler

M = qx.Method
# Small Argon2 parameters keep the test short; the flow is the same with the defaults.
SMALL = {"argon2__memory_cost": 256, "argon2__rounds": 1, "argon2__parallelism": 1}


def test_login_upgrades_a_legacy_value_to_argon2():
    context = make_context(M.CBC, key="site key", **SMALL)
    legacy = qx.encode(M.CBC, "hunter2", "site key")
    assert context.identify(legacy) == "qx_cbc"

    assert context.verify_and_update("hunter3", legacy) == (False, None)
    ok, upgraded = context.verify_and_update("hunter2", legacy)
    assert ok and upgraded.startswith("$argon2")
    # The new value is a plain Argon2 string: the reference module checks it too.
    assert argon2.PasswordHasher().verify(upgraded, "hunter2")
    assert context.identify(upgraded) == "argon2"
    assert context.verify_and_update("hunter2", upgraded) == (True, None)
    assert not context.verify("hunter3", upgraded)
    assert not context.verify("hunter2", qx.encode(M.CBC, "hunter2", "other key"))


@pytest.mark.parametrize("method, password", [
    (M.CBC, "hunter2\0"), (M.CBC, "hunter2" + "\0" * 16), (M.LETTERS, "hunter2\0anything"),
], ids=["cbc-nul", "cbc-16-nuls", "letters-nul"])
def test_passwords_the_form_cannot_tell_apart_are_refused(method, password):
    # Accepting one would store the Argon2 hash of another password: the user locked out.
    context = make_context(method, key="site key", **SMALL)
    legacy = qx.encode(method, "hunter2", "site key")
    with pytest.raises(exc.PasswordValueError):
        context.verify_and_update(password, legacy)
    with pytest.raises(exc.PasswordValueError):
        context.handler("qx_" + method.name.lower()).hash(password)
    ok, upgraded = context.verify_and_update("hunter2", legacy)
    assert ok and context.verify("hunter2", upgraded)


def test_upper_case_hex_and_the_empty_value():
    context = make_context(M.DES, key="k", **SMALL)
    stored = qx.encode(M.DES, "hunter2", "k").hex()
    for form in (stored, stored.upper()):
        assert context.identify(form) == "qx_des"
        assert context.verify("hunter2", form) and not context.verify("hunter3", form)
    assert context.handler("qx_des").hash("hunter2") == stored
    # An empty stored value is absent: it verifies False, for every password.
    for password in ("", "hunter2"):
        assert context.verify_and_update(password, "") == (False, None)


def test_make_context_holds_one_legacy_handler():
    with pytest.raises(TypeError, match="one legacy method"):
        make_context([M.DES, M.CBC], key="k")
    with pytest.raises(TypeError, match="schemes"):
        make_context(M.DES, key="k", schemes=["argon2", "qx_des", "qx_cbc"])
    context = make_context(M.DIGEST, name="qx_site_digest", **SMALL)
    assert context.schemes() == ("argon2", "qx_site_digest")
    assert context.default_scheme() == "argon2"


@pytest.mark.parametrize("method, key, raw_format", [
    (M.DES, "k", "hex"), (M.DIGEST, None, "hex"), (M.AES, qx.DEFAULT_KEY, "base64"),
    (M.BASE64, None, "hex"), (M.LETTERS, "Key", "hex"), (M.CBC, "k", "hex"),
])
def test_handlers_hash_as_the_library_stores(method, key, raw_format):
    handler = make_handler(f"qx_test_{method.name.lower()}", method, key=key,
                           raw_format=raw_format)
    stored = qx.encode(method, "Secret99", key)
    if isinstance(stored, bytes):
        stored = stored.hex() if raw_format == "hex" else base64.b64encode(stored).decode()
    assert handler.hash("Secret99") == stored
    assert handler.verify("Secret99", stored) and not handler.verify("Secret98", stored)
    assert handler.identify(stored)


CANONICAL = {
    # method: (canonical values, values in another or no form)
    M.DES: (["00ff10", "a1b2c3d4e5f60708", "00FF10", ""], ["0ff", "zz", "00 ff", "00ff10\n"]),
    M.DIGEST: (["0123456789abcdef0123456789abcdef", "0123456789ABCDEF0123456789ABCDEF"],
               ["0123456789abcdef", "00ff10"]),
    M.BASE64: (["czNjcmV0", "QQ=="], ["QR==", "QQ", "czNj cmV0", "czNjcmV0\n", "$argon2id$"]),
    M.LETTERS: (["ABCDEFGHIJKLMNOPABCD"], ["abcdefghijklmnopabcd", "ABCDEFGHIJKLMNOPABCQ",
                                           "ABCDEFGHIJKLMNOPABC", "ABCDEFGHIJKLMNOPABCD\n"]),
    M.CBC: (["jaEfRV7DOeDKvZVsfiPbxg=="], ["czNjcmV0", "jaEfRV7DOeDKvZVsfiPbxh=="]),
}


@pytest.mark.parametrize("method", list(CANONICAL), ids=lambda m: m.name)
def test_identify_accepts_only_the_canonical_form(method):
    handler = make_handler(f"qx_id_{method.name.lower()}", method,
                           key=None if method in (M.DIGEST, M.BASE64) else "k")
    good, bad = CANONICAL[method]
    assert all(handler.identify(v) for v in good)
    assert not any(handler.identify(v) for v in bad)
    with pytest.raises(ValueError):
        handler.verify("x", bad[0])


def test_make_handler_refusals():
    with pytest.raises(TypeError, match="DEFAULT_KEY"):
        make_handler("qx_nokey", M.AES)
    for name in ("Bad-Name", "qx_name\n"):
        with pytest.raises(ValueError):
            make_handler(name, M.BASE64)
    with pytest.raises(ValueError):
        make_handler("qx_fmt", M.DES, key="k", raw_format="octal")
    with pytest.raises(ValueError, match="already has"):
        make_handler("argon2", M.DES, key="k")


def test_a_context_made_by_hand_still_works():
    make_handler("qx_hand", M.AES, key="k")
    context = CryptContext(schemes=["argon2", "qx_hand"], deprecated=["qx_hand"], **SMALL)
    assert context.verify("pw", qx.encode(M.AES, "pw", "k").hex())
