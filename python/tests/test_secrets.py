"""What the package leaves of a plaintext: no copy in an exception, no Python bytes of it (or of
its Base64) that the caller did not ask for, every ctypes buffer zeroed, and the caller's
bytearray or memoryview read in place."""

from __future__ import annotations

import base64
import ctypes
import traceback

import pytest

import qxencodecli as qx
from qxencodecli._library import library
from helpers import key_for

M = qx.Method
SECRET = b"Secret7Passphrase77"


@pytest.mark.parametrize("call", [
    lambda: qx.encode(M.BASE64, "pässwörd-secret", encoding="ascii"),
    lambda: qx.encode(M.CBC, "lone \udcff secret", "k"),
    lambda: qx.verify(M.AES, "lone \udcff secret", b"x", "k"),
    lambda: qx.encode(M.DES, "value", "kéy secret", encoding="ascii"),
    lambda: qx.hs_form("lone \udcff secret"),
], ids=["encoding", "surrogate", "verify", "key", "hs"])
def test_encoding_errors_hold_no_secret(call):
    with pytest.raises(ValueError) as raised:
        call()
    error = raised.value
    # A UnicodeEncodeError keeps the whole text in .object, and so would its __context__.
    assert type(error) is ValueError
    assert error.__context__ is None and error.__cause__ is None
    shown = "".join(traceback.format_exception(type(error), error, error.__traceback__))
    assert "secret" not in str(error) and "UnicodeEncodeError" not in shown


def watch(monkeypatch, name: str) -> list:
    """Every object that ctypes.NAME makes from now on."""
    made = []
    real = getattr(ctypes, name)

    def watched(*args):
        made.append(real(*args))
        return made[-1]
    monkeypatch.setattr(ctypes, name, watched)
    return made


@pytest.fixture
def copies(monkeypatch):
    """Every Python bytes object the package takes out of a ctypes buffer."""
    return watch(monkeypatch, "string_at")


def test_no_plaintext_or_its_base64_taken_out(copies):
    encoded = base64.b64encode(SECRET)
    stored = {m: qx.encode(m, SECRET, key_for(m)) for m in (M.DES, M.AES, M.BASE64, M.CBC)}
    copies.clear()
    # Calls whose result is not the plaintext take no copy of it.
    for m, form in stored.items():
        qx.reencode(m, M.AES, form, key_for(m), key_for(M.AES))
        qx.to_hs(m, form, key_for(m))
        assert qx.verify(m, SECRET, form, key_for(m))
    assert qx.verify_hs(SECRET, qx.hs_form(SECRET))
    assert not [c for c in copies if SECRET in c or encoded in c]
    # decode gives the plaintext: that one copy, never its Base64.
    for m, form in stored.items():
        copies.clear()
        assert qx.decode(m, form, key_for(m)) == SECRET
        assert copies == [SECRET]


def test_buffers_that_held_a_plaintext_are_wiped(monkeypatch):
    made = watch(monkeypatch, "create_string_buffer")
    for method in (M.DES, M.AES, M.BASE64, M.LETTERS, M.CBC):
        key = key_for(method)
        form = qx.encode(method, SECRET, key)
        assert qx.decode(method, form, key) == SECRET
        if method != M.CBC:
            text = qx.encrypt_text(method, SECRET, key)
            assert qx.decrypt_text(method, text, key) == SECRET
        assert qx.reencode(method, M.CBC, form, key, "k") == qx.encode(M.CBC, SECRET, "k")
        assert qx.to_hs(method, form, key) == qx.hs_form(SECRET)
        assert qx.verify(method, bytearray(SECRET), form, key)
    assert made
    for buffer in made:
        raw = ctypes.string_at(buffer, ctypes.sizeof(buffer))
        assert b"Secret" not in raw and base64.b64encode(b"Secret") not in raw, raw[:40]


class Recorder:
    """Stands for the library's exports, recording the address of each input argument."""

    def __init__(self, exports):
        self.exports = exports
        self.addresses = []

    def __getattr__(self, name):
        real = getattr(self.exports, name)

        def call(*args):
            first = args[1] if name.startswith("QX") and not name.startswith(("QXRe", "QX2")) \
                else args[0]
            self.addresses.append(address_of(first))
            return real(*args)
        return call


def address_of(argument) -> int:
    if isinstance(argument, bytes):
        return ctypes.cast(ctypes.c_char_p(argument), ctypes.c_void_p).value
    return ctypes.addressof(argument)


@pytest.mark.parametrize("kind", [bytearray, lambda b: memoryview(bytearray(b))],
                         ids=["bytearray", "memoryview"])
def test_buffers_of_the_caller_read_in_place(monkeypatch, kind):
    lib = library()
    recorder = Recorder(lib.hold)
    monkeypatch.setattr(lib, "hold", recorder)
    for method, call in [(M.AES, lambda v: qx.encode(M.AES, v, "k")),
                         (M.DES, lambda v: qx.verify(M.DES, v, qx.encode(M.DES, SECRET, "k"), "k")),
                         (M.BASE64, lambda v: qx.encode(M.BASE64, v)),
                         (M.AES, lambda v: qx.decode(M.AES, v, "k", lenient=True)),
                         (M.DES, lambda v: qx.reencode(M.DES, M.AES, v, "k", "k"))]:
        value = kind(SECRET)
        where = ctypes.addressof((ctypes.c_char * len(SECRET)).from_buffer(value))
        recorder.addresses.clear()
        call(value)
        assert where in recorder.addresses, method
