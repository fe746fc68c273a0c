"""Every capacity rule at its boundaries: values of 0 to 70 bytes through every call and method,
none refused for want of room, and the encoding rules exactly the library's minimum."""

from __future__ import annotations

import ctypes
import os
import shutil
import subprocess

import pytest

import qxencodecli as qx
from qxencodecli import _capacity
from qxencodecli._library import library
from helpers import key_for, value_of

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
                qx.reencode(source, M.DES, stored, None, key_for(M.DES))
            with pytest.raises(qx.QXError):
                qx.to_hs(source, stored)
            continue
        for target in M:
            to_key = key_for(target)
            expected = qx.encode(target, value, to_key, strict=False)
            assert qx.reencode(source, target, stored, from_key, to_key,
                               strict=False) == expected, (n, target)
        reference = qx.encode(M.AES, value, key_for(M.AES))
        # Values here may hold NUL bytes: the capacity is what is tested.
        assert qx.to_hs(source, stored, from_key, strict=False) == qx.to_hs(
            M.AES, reference, key_for(M.AES), strict=False), n


# Calls whose rule is the exact need: the library succeeds with it and refuses one byte less.
EXACT = [("QXEncode", _capacity.encode_capacity, m) for m in M] + \
        [("QXEncryptText", _capacity.encrypt_text_capacity, m) for m in TEXT_PAIR] + \
        [("QXDecrypt", _capacity.decode_capacity, m) for m in (M.DES, M.AES)]


@pytest.mark.parametrize("call", EXACT, ids=lambda c: f"{c[0]}-{c[2].name}")
def test_rule_is_the_least_capacity(call, rng):
    function, rule, method = call
    key = key_for(method)
    raw_key = b"" if key is None else (key.encode() if isinstance(key, str) else key)
    export = getattr(library().hold, function)
    for n in LENGTHS:
        value = value_of(method, n, rng)
        if method in (M.CBC, M.LETTERS) and n == 0:
            continue  # the empty value writes 1 byte or none; the fixed tests ask for more
        need = rule(method, n)
        if need == 0:
            continue
        out = ctypes.create_string_buffer(need + 1)
        assert export(method, value, n, out, need, raw_key, len(raw_key)) >= 0, n
        assert export(method, value, n, out, need - 1, raw_key, len(raw_key)) == -1, n


HELPERS_PROGRAM = r"""
#include <stdio.h>
#include "QXEncodeCli.h"
int main(void) {
  for (int32_t m = 0; m <= 7; ++m)
    for (int64_t n = 0; n <= 70; ++n) {
      printf("encode %d %lld %lld\n", m, (long long)n, (long long)QXEncodeCapacity(m, n));
      printf("decode %d %lld %lld\n", m, (long long)n, (long long)QXDecodeCapacity(m, n));
      printf("encrypt_text %d %lld %lld\n", m, (long long)n, (long long)QXEncryptTextCapacity(m, n));
      printf("decrypt_text %d %lld %lld\n", m, (long long)n, (long long)QXDecryptTextCapacity(m, n));
      printf("hs %d %lld %lld\n", m, (long long)n, (long long)QXHsCapacity(m, n));
      for (int32_t t = 0; t <= 7; ++t)
        printf("reencode%d %d %lld %lld\n", t, m, (long long)n,
               (long long)QXReEncodeCapacity(m, t, n));
    }
  return 0;
}
"""


def test_rules_are_the_headers_size_helpers(tmp_path):
    # The header as installed, beside the configuration header generated with it.
    prefix = os.environ.get("QX_PYTHON_CMAKE_PREFIX")
    compiler = shutil.which(os.environ.get("CC", "cc"))
    if prefix is None or compiler is None:
        pytest.fail("QX_PYTHON_CMAKE_PREFIX (an installed prefix) and a C compiler (CC, or cc) "
                    "are needed to compare with the header's helpers")
    source, program = tmp_path / "helpers.c", tmp_path / "helpers"
    source.write_text(HELPERS_PROGRAM)
    subprocess.run([compiler, "-std=c99", "-I", os.path.join(prefix, "include"), str(source), "-o", str(program)],
                   check=True)
    rules = {"encode": _capacity.encode_capacity, "decode": _capacity.decode_capacity,
             "encrypt_text": _capacity.encrypt_text_capacity,
             "decrypt_text": _capacity.decrypt_text_capacity, "hs": _capacity.hs_capacity}
    lines = subprocess.run([str(program)], check=True, capture_output=True,
                           text=True).stdout.splitlines()
    assert len(lines) == 8 * 71 * 13
    for line in lines:
        name, method, n, expected = line.split()
        if name.startswith("reencode"):
            got = _capacity.reencode_capacity(int(method), int(name[8:]), int(n))
        elif name == "hs" and not 1 <= int(method) <= 6:
            continue  # the calls take only Method values
        else:
            got = rules[name](int(method), int(n))
        assert got == int(expected), line
