"""Refusals and their exceptions, NUL bytes and non-ASCII text, the caller's objects left alone,
and finding the library."""

from __future__ import annotations

import ctypes
import os
import warnings

import pytest

import qxencodecli as qx
from qxencodecli import _library
from helpers import key_for

M = qx.Method


@pytest.mark.parametrize("method", [M.DES, M.AES, M.LETTERS, M.CBC], ids=lambda m: m.name)
@pytest.mark.parametrize("call", ["encode", "decode", "reencode", "to_hs", "verify"])
def test_keyed_method_needs_a_key(method, call):
    stored = qx.encode(method, "abc", qx.DEFAULT_KEY)
    calls = {
        "encode": lambda key: qx.encode(method, "abc", key),
        "decode": lambda key: qx.decode(method, stored, key),
        "reencode": lambda key: qx.reencode(method, M.BASE64, stored, key),
        "to_hs": lambda key: qx.to_hs(method, stored, key),
        "verify": lambda key: qx.verify(method, "abc", stored, key),
    }
    for missing in (None, b"", ""):
        with pytest.raises(TypeError, match="DEFAULT_KEY"):
            calls[call](missing)
    calls[call](qx.DEFAULT_KEY)


def test_unkeyed_method_takes_no_key():
    with pytest.raises(TypeError, match="takes no key"):
        qx.encode(M.BASE64, "abc", "key")
    assert qx.encode(M.DIGEST, "abc", qx.DEFAULT_KEY) == qx.encode(M.DIGEST, "abc")


@pytest.mark.parametrize("call, function, method", [
    (lambda: qx.encrypt(M.CBC, "abc", "k"), "QXEncrypt", M.CBC),
    (lambda: qx.encrypt(M.DIGEST, "abc"), "QXEncrypt", M.DIGEST),
    (lambda: qx.decrypt(M.BASE64, "abc"), "QXDecrypt", M.BASE64),
    (lambda: qx.decrypt(M.BASE64, ""), "QXDecrypt", M.BASE64),
    (lambda: qx.decrypt_text(M.AES, "abcdef", "k"), "QXDecryptText", M.AES),
    (lambda: qx.decrypt_text(M.DES, "\0AAA", "k"), "QXDecryptText", M.DES),
    (lambda: qx.encrypt_text(M.CBC, "abc", "k"), "QXEncryptText", M.CBC),
    (lambda: qx.decode(M.CBC, "abc", "k"), "QXReEncode", M.CBC),
    (lambda: qx.to_hs(M.BASE64, "abcde"), "QX2HsReEncode", M.BASE64),
    (lambda: qx.to_hs(M.BASE64, "abcde", hs_key=(1, 2)), "QX2HsReEncodeExt", M.BASE64),
], ids=lambda x: x if isinstance(x, str) else "")
def test_refusals_raise_qxerror(call, function, method):
    with pytest.raises(qx.QXError) as raised:
        call()
    error = raised.value
    assert not isinstance(error, qx.IrreversibleError)
    assert (error.function, error.method, error.code) == (function, method, -1)
    assert f"{function} " in str(error) and "ResultError (-1)" in str(error)


def test_digest_is_irreversible():
    digest = qx.encode(M.DIGEST, "abc")
    for call in (lambda: qx.decode(M.DIGEST, digest),
                 lambda: qx.reencode(M.DIGEST, M.BASE64, digest),
                 lambda: qx.to_hs(M.DIGEST, digest)):
        with pytest.raises(qx.IrreversibleError) as raised:
            call()
        assert raised.value.code == -10000 and raised.value.method == M.DIGEST
        assert isinstance(raised.value, qx.QXError)


def test_values_that_cannot_round_trip():
    for call in (qx.encode, qx.encrypt, qx.encrypt_text):
        for value in ("pass word", "pässword", "a\0b", "end!"):
            with pytest.raises(ValueError, match="strict=False"):
                call(M.LETTERS, value, "k")
        # What the method does with them when asked to: drops what is not a letter or digit.
        text = call(M.LETTERS, "pass word!", "k", strict=False)
        assert qx.decrypt(M.LETTERS, text, "k", lenient=True) == b"password"
    with pytest.raises(ValueError, match="zero byte"):
        qx.encode(M.CBC, b"ab\0cd", "k")
    assert qx.decode(M.CBC, qx.encode(M.CBC, b"ab\0cd", "k", strict=False), "k",
                     lenient=True) == b"ab"


def test_hs_of_a_password_with_nul():
    for method, key in ((M.DES, "k"), (M.AES, "k"), (M.BASE64, None)):
        stored = qx.encode(method, b"ab\0cd", key)
        with pytest.raises(ValueError, match="strict=False"):
            qx.to_hs(method, stored, key)
        assert qx.to_hs(method, stored, key, strict=False) == qx.to_hs(
            method, qx.encode(method, b"ab", key), key)
        # Past the first 8 bytes a NUL changes nothing: only those count.
        assert qx.to_hs(method, qx.encode(method, b"12345678\0", key), key) == qx.to_hs(
            method, qx.encode(method, b"12345678", key), key)


def test_text_keys_with_nul_are_refused():
    # LETTERS and a CBC key under 32 bytes are read up to the NUL: the rest would be ignored.
    for method, key in ((M.LETTERS, "ab\0cd"), (M.CBC, b"ab\0cd")):
        with pytest.raises(ValueError, match="NUL"):
            qx.encode(method, "abc", key)
    long_key = b"\0" + b"k" * 31  # 32 bytes or more are taken as bytes
    assert qx.encode(M.CBC, "abc", long_key) != qx.encode(M.CBC, "abc", b"\1" + b"k" * 31)
    assert qx.encode(M.DES, "abc", b"\0\0") != qx.encode(M.DES, "abc", qx.DEFAULT_KEY)


def test_bad_arguments():
    with pytest.raises(ValueError):
        qx.encode(7, "abc")
    with pytest.raises(TypeError):
        qx.encode("base64", "abc")
    with pytest.raises(TypeError):
        qx.encode(M.BASE64, 12)
    with pytest.raises(TypeError, match="bytes"):
        qx.decode(M.DES, "a1b2", "k")
    for pair in ((1,), (1, 2, 3), (-1, 0), (2**32, 0), ("a", "b")):
        with pytest.raises(ValueError, match="hs_key"):
            qx.to_hs(M.BASE64, "czNjcmV0", hs_key=pair)


@pytest.mark.parametrize("method", list(M), ids=lambda m: m.name)
# The 32-character AES key is 66 bytes in UTF-16: longer than AES reads, as warned.
@pytest.mark.filterwarnings("ignore::qxencodecli.KeyTailWarning")
def test_non_ascii_and_encodings(method):
    key = key_for(method)
    value = "Grüße, 世界" if method != M.LETTERS else "Gruesse"
    assert qx.encode(method, value, key) == qx.encode(method, value.encode(), key)
    if method != M.LETTERS:
        latin = qx.encode(method, value[:6], key, encoding="latin-1")
        assert latin == qx.encode(method, value[:6].encode("latin-1"), key)
        assert latin != qx.encode(method, value[:6], key)
    if method != M.DIGEST:
        assert qx.decode(method, qx.encode(method, value, key), key).decode() == value
    if method in (M.DES, M.AES, M.CBC):
        assert qx.encode(method, "x", "ключ") == qx.encode(method, "x", "ключ".encode())
    if method in (M.DES, M.DIGEST, M.AES, M.BASE64):
        # The text forms are ASCII under any encoding of the value: they are read back as such.
        wide = qx.encode(method, value, key, encoding="utf-16")
        assert qx.verify(method, value, wide, key, encoding="utf-16")
        if method != M.DIGEST:
            assert qx.decode(method, wide, key, encoding="utf-16").decode("utf-16") == value
            text = qx.encrypt_text(method, value, key, encoding="utf-16")
            assert qx.decrypt_text(method, text, key, encoding="utf-16").decode("utf-16") == value


@pytest.mark.parametrize("method", [M.DES, M.AES, M.BASE64], ids=lambda m: m.name)
def test_nul_bytes_round_trip(method):
    key = key_for(method)
    for value in (b"\0", b"\0" * 17, b"a\0b\0", b"\0\xff" * 9):
        assert qx.decode(method, qx.encode(method, value, key), key) == value
        assert qx.decrypt_text(method, qx.encrypt_text(method, value, key), key) == value


@pytest.mark.parametrize("method", [M.DES, M.AES, M.BASE64, M.LETTERS], ids=lambda m: m.name)
def test_decrypt_text_leaves_its_argument_unchanged(method):
    key = key_for(method)
    plain = b"leaveMeAlone0123456789"
    text = qx.encrypt_text(method, plain, key)
    as_bytes = text.encode()
    as_bytearray = bytearray(as_bytes)
    for argument in (text, as_bytes, as_bytearray, memoryview(as_bytearray)):
        assert qx.decrypt_text(method, argument, key) == plain
    # The library decodes in place: the same objects must still hold the text.
    assert as_bytes == text.encode() and bytes(as_bytearray) == text.encode()


def test_missing_library_message(monkeypatch, tmp_path):
    missing = str(tmp_path / "libQXEncodeCli.so")
    monkeypatch.setenv("QXENCODECLI_LIBRARY", missing)
    with pytest.raises(qx.LibraryNotFoundError) as raised:
        qx.load_library()
    message = str(raised.value)
    assert missing in message and "QXENCODECLI_LIBRARY" in message
    # Without the variable: beside the package, then the system's loader, each named.
    monkeypatch.delenv("QXENCODECLI_LIBRARY")
    monkeypatch.setattr(_library, "_PACKAGE_DIR", tmp_path)
    tried = []

    def refuse(name, *args, **kwargs):
        tried.append(name)
        raise OSError(f"{name}: refused for the test")
    monkeypatch.setattr(ctypes, "CDLL", refuse)
    with pytest.raises(qx.LibraryNotFoundError) as raised:
        qx.load_library()
    message = str(raised.value)
    assert str(tmp_path / "libQXEncodeCli.so") + " (beside the package): no such file" in message
    assert "libQXEncodeCli.so (system loader): libQXEncodeCli.so: refused" in message
    assert message.index("beside the package") < message.index("system loader")
    assert tried[0] == "libQXEncodeCli.so"


def test_library_beside_the_package_is_used(monkeypatch, tmp_path):
    library = os.environ["QXENCODECLI_LIBRARY"]
    os.symlink(library, tmp_path / "libQXEncodeCli.so")
    monkeypatch.delenv("QXENCODECLI_LIBRARY")
    monkeypatch.setattr(_library, "_PACKAGE_DIR", tmp_path)
    try:
        handle = qx.load_library()
        assert handle.path == str(tmp_path / "libQXEncodeCli.so")
        assert qx.encode(M.BASE64, "s3cret") == "czNjcmV0"
    finally:
        qx.load_library(library)


class FakeLibrary:
    """Stands for a loaded DLL: has the eight exports."""

    def __init__(self, name):
        self.name = name
        for export, _ in _library.SIGNATURES:
            setattr(self, export, type("Export", (), {})())


@pytest.fixture
def windows(monkeypatch):
    """ctypes as on 32-bit Windows: CDLL, PyDLL and WinDLL that load nothing."""
    for kind in ("CDLL", "PyDLL", "WinDLL"):
        monkeypatch.setattr(ctypes, kind, type(kind, (FakeLibrary,), {}), raising=False)
    monkeypatch.setattr(ctypes, "_FUNCFLAG_STDCALL", 0, raising=False)
    yield
    _library.reset()


@pytest.mark.parametrize("stdcall, env, expected", [
    (True, None, "WinDLL"), (False, None, "CDLL"), (None, None, "CDLL"),
    (None, "1", "WinDLL"), (None, "off", "CDLL"), (False, "1", "CDLL"),
])
def test_windows_calling_convention(windows, monkeypatch, stdcall, env, expected):
    if env is None:
        monkeypatch.delenv("QXENCODECLI_STDCALL", raising=False)
    else:
        monkeypatch.setenv("QXENCODECLI_STDCALL", env)
    handle = qx.load_library("C:/qx/QXEncodeCli.dll", stdcall=stdcall, system="win32",
                             pointer_bits=32)
    assert type(handle.release).__name__ == expected
    assert handle.release.name == handle.hold.name == "C:/qx/QXEncodeCli.dll"
    # The calls that keep the interpreter lock use the same convention.
    if expected == "WinDLL":
        assert type(handle.hold).__name__ == "PyWinDLL"
        assert handle.hold._func_flags_ & ctypes._FUNCFLAG_PYTHONAPI
    else:
        assert type(handle.hold).__name__ == "PyDLL"


def test_windows_names_and_64_bit_message(windows, monkeypatch):
    monkeypatch.delenv("QXENCODECLI_LIBRARY")
    names = [name for _, name in _library.candidates("win32")]
    assert names[0].endswith("QXEncodeCli.dll") and names[-1] == "QXEncodeCli.dll"

    def refuse(self, name):
        raise OSError("[WinError 193] %1 is not a valid Win32 application")
    monkeypatch.setattr(ctypes.WinDLL, "__init__", refuse)
    with pytest.raises(qx.LibraryNotFoundError, match="64-bit.*32-bit Python"):
        qx.load_library("QXEncodeCli.dll", system="win32", pointer_bits=64, stdcall=True)


def test_convention_recorded_by_the_install(windows, monkeypatch, tmp_path):
    # A CMake install records the convention of the DLL it puts beside the package.
    monkeypatch.delenv("QXENCODECLI_LIBRARY")
    monkeypatch.delenv("QXENCODECLI_STDCALL", raising=False)
    (tmp_path / "QXEncodeCli.dll").write_bytes(b"")
    monkeypatch.setattr(_library, "_PACKAGE_DIR", tmp_path)
    monkeypatch.setattr(_library, "_recorded_stdcall", lambda: True)
    handle = qx.load_library(system="win32", pointer_bits=32)
    assert type(handle.release).__name__ == "WinDLL"
    assert handle.path == str(tmp_path / "QXEncodeCli.dll")


def test_bad_stdcall_variable(monkeypatch):
    monkeypatch.setenv("QXENCODECLI_STDCALL", "perhaps")
    with pytest.raises(ValueError, match="QXENCODECLI_STDCALL"):
        qx.load_library("QXEncodeCli.dll", system="win32")



def test_errors_cross_processes():
    import pickle
    for error in (qx.QXError("QXEncrypt", 6, -1), qx.IrreversibleError("QXReEncode", 2, -10000, 4)):
        copy = pickle.loads(pickle.dumps(error))
        assert type(copy) is type(error) and str(copy) == str(error)
        assert (copy.function, copy.method, copy.code, copy.to_method) == (
            error.function, error.method, error.code, error.to_method)


def test_a_key_tail_is_warned_once_per_place():
    key = b"d3s-key!" + b"SECRET-TAIL"
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("default")
        for _ in range(3):
            qx.encode(M.DES, "abc", key)
        qx.reencode(M.BASE64, M.DES, "YWJj", None, key)
    messages = [str(w.message) for w in caught]
    assert messages == [
        "key: method des reads the first 8 bytes of a key; the rest of this key is ignored",
        "to_key: method des reads the first 8 bytes of a key; the rest of this key is ignored"]
    assert all(w.filename == __file__ and w.category is qx.KeyTailWarning for w in caught)
    # Keys that the method reads whole are not warned about.
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        qx.encode(M.CBC, "abc", b"\0" + b"k" * 40)
        qx.encode(M.AES, "abc", b"k" * 20 + b"\0")
