"""Every call against the qxencode tool on the same values: two consumers of the library agree."""

from __future__ import annotations

import base64
import random

import pytest

import qxencodecli as qx
from helpers import KEYED, hexed, key_for, method_name, value_of

M = qx.Method
REVERSIBLE = (M.DES, M.AES, M.BASE64, M.LETTERS, M.CBC)


def plaintexts(method: M) -> list:
    """Values for line-by-line use (no line break), lengths around the block sizes, non-ASCII."""
    rng = random.Random(int(method))
    values = [b"s3cret", b"0123456789abcdef"]
    if method != M.LETTERS:
        values.append("pässwörd €".encode())
    # 9000 bytes: past the length from which calls release the interpreter lock.
    for length in (1, 7, 8, 9, 15, 16, 17, 31, 33, 45, 9000):
        value = value_of(method, length, rng)
        values.append(value.replace(b"\n", b"n").replace(b"\r", b"r"))
    if method in (M.DES, M.AES, M.BASE64, M.DIGEST):
        values.append(b"nul\0inside\0")
    if method not in (M.LETTERS,):
        values.append(b"")
    return values


@pytest.mark.parametrize("method", list(M), ids=lambda m: m.name)
def test_encode_and_decode(tool, method):
    values = plaintexts(method)
    key = key_for(method)
    forms = [qx.encode(method, v, key) for v in values]
    keys = [("--key-file", key)] if key is not None else []
    if method == M.DIGEST:
        # The tool passes a blank line on as an absent value; the library has a
        # digest for the empty message.
        present = [(v, f) for v, f in zip(values, forms) if v]
        assert [hexed(f) for _, f in present] == tool.run(
            ["encode", "-m", method_name(method)], [v for v, _ in present], keys)
        assert len(qx.encode(method, b"")) == 16
        return
    assert [hexed(f) for f in forms] == tool.run(["encode", "-m", method_name(method)], values,
                                                 keys)
    # The tool's decrypt reaches method 6 through QXReEncode; base64 refuses the empty text.
    stored = [hexed(f) for f, v in zip(forms, values) if v or method != M.BASE64]
    # The plaintexts are bytes of every kind: the tool's check for a wrong
    # source key (plaintexts mostly not text) is turned off.
    decoded = tool.run(["decrypt", "-m", method_name(method), "--binary-plaintexts"], stored, keys)
    assert [qx.decode(method, f, key) for f, v in zip(forms, values)
            if v or method != M.BASE64] == decoded
    assert decoded == [v for v in values if v or method != M.BASE64]


@pytest.mark.parametrize("method", [M.DES, M.AES, M.BASE64, M.LETTERS], ids=lambda m: m.name)
def test_encrypt_decrypt_and_text_pair(tool, method):
    values = [v for v in plaintexts(method) if v]
    key = key_for(method)
    keys = [("--key-file", key)] if key is not None else []
    name = method_name(method)
    forms = [qx.encrypt(method, v, key) for v in values]
    assert [hexed(f) for f in forms] == tool.run(["encrypt", "-m", name], values, keys)
    assert [qx.decrypt(method, f, key) for f in forms] == values
    texts = [qx.encrypt_text(method, v, key) for v in values]
    assert [t.encode() for t in texts] == tool.run(["encrypt-text", "-m", name], values, keys)
    assert tool.run(["decrypt-text", "-m", name, "--binary-plaintexts"],
                    [t.encode() for t in texts], keys) == values
    assert [qx.decrypt_text(method, t, key) for t in texts] == values
    if method in (M.DES, M.AES):
        # The text of methods 1 and 3 is the Base64 of their raw form.
        assert texts == [base64.b64encode(f).decode() for f in forms]


PAIRS = [(M.AES, M.CBC), (M.DES, M.AES), (M.BASE64, M.LETTERS), (M.LETTERS, M.DES),
         (M.CBC, M.BASE64), (M.CBC, M.DIGEST), (M.BASE64, M.CBC)]


@pytest.mark.parametrize("pair", PAIRS, ids=lambda p: f"{p[0].name}-{p[1].name}")
def test_reencode(tool, pair):
    source, target = pair
    # What both methods give back unchanged: letters and digits when LETTERS is one of them.
    plain = [v for v in plaintexts(M.LETTERS if M.LETTERS in pair else M.CBC) if v]
    from_key, to_key = key_for(source), b"another " + bytes([int(target)]) * 4
    if target not in KEYED:
        to_key = None
    stored = [qx.encode(source, v, from_key) for v in plain]
    forms = [qx.reencode(source, target, s, from_key, to_key) for s in stored]
    keys = [("--key-file", from_key), ("--to-key-file", to_key)]
    # The values are bytes of every kind, not passwords: the tool's check for a
    # wrong source key (plaintexts mostly not text) is turned off.
    args = ["reencode", "--from", method_name(source), "--to", method_name(target),
            "--binary-plaintexts"]
    assert [hexed(f) for f in forms] == tool.run(args, [hexed(s) for s in stored], keys)
    assert forms == [qx.encode(target, v, to_key) for v in plain]


@pytest.mark.parametrize("method", REVERSIBLE, ids=lambda m: m.name)
def test_to_hs(tool, method):
    values = [v for v in plaintexts(M.LETTERS) if v]
    key = key_for(method)
    keys = [("--key-file", key)] if key is not None else []
    stored = [qx.encode(method, v, key) for v in values]
    lines = [hexed(s) for s in stored]
    forms = [qx.to_hs(method, s, key) for s in stored]
    assert all(len(f) == 24 and f.isdigit() for f in forms)
    assert [f.encode() for f in forms] == tool.run(["hs", "-m", method_name(method)], lines, keys)
    pair = (0x01234567, 0x89ABCDEF)
    mine = [qx.to_hs(method, s, key, hs_key=pair) for s in stored]
    theirs = tool.run(["hs", "-m", method_name(method)], lines,
                      keys + [("--hs-key-file", b"01234567:89abcdef")])
    assert [f.encode() for f in mine] == theirs
    assert mine != forms


@pytest.mark.parametrize("method", KEYED, ids=lambda m: m.name)
def test_default_key_is_the_tools_default_key(tool, method):
    values = [v for v in plaintexts(method) if v]
    mine = [qx.encode(method, v, qx.DEFAULT_KEY, strict=False) for v in values]
    theirs = tool.run(["encode", "-m", method_name(method)], values,
                      [("--key-file", qx.DEFAULT_KEY)])
    assert [hexed(f) for f in mine] == theirs
    assert mine != [qx.encode(method, v, key_for(method), strict=False) for v in values]


def test_worked_example_of_the_readme():
    assert qx.encode(M.BASE64, "s3cret") == "czNjcmV0"
    assert qx.decrypt(M.BASE64, "czNjcmV0") == b"s3cret"
    assert qx.encrypt(M.BASE64, b"s3cret") == "czNjcmV0"


def test_base64_against_the_standard_library(rng):
    for length in range(0, 71):
        value = bytes(rng.randrange(256) for _ in range(length))
        text = base64.b64encode(value).decode()
        assert qx.encode(M.BASE64, value) == text
        assert qx.decode(M.BASE64, text) == value


def test_verify(tool):
    for method in M:
        key = key_for(method)
        stored = qx.encode(method, "correcthorse", key)
        assert qx.verify(method, "correcthorse", stored, key)
        assert not qx.verify(method, "correcthorsf", stored, key)
        if method in KEYED:
            assert not qx.verify(method, "correcthorse", stored, qx.DEFAULT_KEY)
    # A form made by the tool verifies too.
    (digest,) = tool.run(["encode", "-m", "digest"], [b"hunter2"])
    assert qx.verify(M.DIGEST, b"hunter2", bytes.fromhex(digest.decode()))
    assert not qx.verify(M.DIGEST, b"hunter3", bytes.fromhex(digest.decode()))
