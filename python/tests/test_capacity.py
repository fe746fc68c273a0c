"""Every capacity rule at its boundaries: values of 0 to 70 bytes through every call and method,
none refused for want of room, and the encoding rules exactly the library's minimum."""

from __future__ import annotations

import ctypes

import pytest

import qxencodecli as qx
from qxencodecli import _capacity
from qxencodecli._library import library
from conftest import key_for, value_of

M = qx.Method
LENGTHS = range(0, 71)
TEXT_PAIR = (M.DES, M.AES, M.BASE64, M.LETTERS)


@pytest.mark.parametrize("method", list(M), ids=lambda m: m.name)
def test_encode_decode_every_length(method, rng):
    key = key_for(method)
    for n in LENGTHS:
        value = value_of(method, n, rng)
        form = qx.encode(method, value, key)
        if method == M.DIGEST:
            assert len(form) == 16
            continue
        assert qx.decode(method, form, key) == value, n
        if method in TEXT_PAIR and (n or method != M.BASE64):
            assert qx.decrypt(method, qx.encrypt(method, value, key), key) == value, n


@pytest.mark.parametrize("method", TEXT_PAIR, ids=lambda m: m.name)
def test_text_pair_every_length(method, rng):
    key = key_for(method)
    for n in LENGTHS:
        value = value_of(method, n, rng)
        assert qx.decrypt_text(method, qx.encrypt_text(method, value, key), key) == value, n


@pytest.mark.parametrize("source", [M.DES, M.AES, M.BASE64, M.LETTERS, M.CBC],
                         ids=lambda m: m.name)
def test_reencode_and_hs_every_length(source, rng):
    from_key = key_for(source)
    for n in LENGTHS:
        value = value_of(source, n, rng)
        stored = qx.encode(source, value, from_key)
        if source == M.BASE64 and n == 0:
            # The library's Base64 decoding refuses the empty text: a refusal, not for room.
            with pytest.raises(qx.QXError):
                qx.reencode(stored, source, M.DES, None, key_for(M.DES))
            with pytest.raises(qx.QXError):
                qx.to_hs(stored, source)
            continue
        for target in M:
            to_key = key_for(target)
            expected = qx.encode(target, value, to_key, strict=False)
            assert qx.reencode(stored, source, target, from_key, to_key) == expected, (n, target)
        reference = qx.encode(M.AES, value, key_for(M.AES))
        assert qx.to_hs(stored, source, from_key) == qx.to_hs(reference, M.AES, key_for(M.AES)), n


# Calls whose rule is the exact need: the library succeeds with it and refuses one byte less.
EXACT = [("QXEncode", "encode", m) for m in M] + \
        [("QXEncryptText", "encrypt_text", m) for m in TEXT_PAIR] + \
        [("QXDecrypt", "decode", m) for m in (M.DES, M.AES)]


@pytest.mark.parametrize("call", EXACT, ids=lambda c: f"{c[0]}-{c[2].name}")
def test_rule_is_the_least_capacity(call, rng):
    function, operation, method = call
    key = key_for(method)
    raw_key = b"" if key is None else (key.encode() if isinstance(key, str) else key)
    export = getattr(library().hold, function)
    for n in LENGTHS:
        value = value_of(method, n, rng)
        if method == M.CBC and n == 0:
            continue  # the empty value writes nothing at all
        if method == M.LETTERS and n == 0:
            continue  # its fixed test asks for 20 where one byte is written
        need = _capacity.CAPACITY[(operation, method)](n, n)
        if need == 0:
            continue
        out = ctypes.create_string_buffer(need + 1)
        assert export(method, value, n, out, need, raw_key, len(raw_key)) >= 0, n
        assert export(method, value, n, out, need - 1, raw_key, len(raw_key)) == -1, n


def test_rules_cover_their_documented_maxima():
    # Decoding rules are the most a valid text can give, terminating NUL included.
    for n in range(0, 200, 4):
        assert _capacity.capacity("decode", M.BASE64, n, n) == 3 * n // 4 + 1
        assert _capacity.capacity("decode", M.CBC, n, n) == 3 * n // 4 + 1
        assert _capacity.capacity("decode", M.LETTERS, n, n) == max(10, 10 * -(-n // 20) + 1)
    assert _capacity.hs_capacity(M.DES, 100, 100) == 100
    assert _capacity.hs_capacity(M.BASE64, 8, 8) == 25
