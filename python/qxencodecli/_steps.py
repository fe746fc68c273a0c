"""The library's exports on Scratch buffers, and the checks every conversion makes.

Each step sizes its output from the documented capacity rules (_capacity), so
that a refusal is always the library's own. Calls on inputs shorter than
RELEASE_FROM bytes keep the interpreter lock (see _library.Library).
"""

from __future__ import annotations

import ctypes
from typing import Any, Callable, Optional, Tuple

from . import _capacity
from ._buffers import Input, Scratch, Secret, all_alnum, has_nul, text_length
from ._errors import library_error
from ._keys import Key, key_arg
from ._library import library
from ._methods import FACTS, HS_READS, Method

# From this input length on, a call releases the interpreter lock: there the
# library's work outweighs handing the lock over (measured crossover: between
# 4 and 16 KiB for AES and CBC with 8 threads).
RELEASE_FROM = 8192

Rule = Callable[[int, int], int]
Out = Tuple[Secret, int]


def exports(n: int) -> Any:
    lib = library()
    return lib.hold if n < RELEASE_FROM else lib.release


def size_of(method: Method, data: Input) -> int:
    """The n of the capacity helpers: LETTERS counts its text up to the NUL."""
    return text_length(data.view) if method == Method.LETTERS else data.length


def single(scratch: Scratch, function: str, rule: Rule, method: Method, data: Input, key: Key,
           encoding: str, what: str = "key", arg: Optional[Any] = None) -> Out:
    """One call of a seven-argument export; ``arg`` replaces the input argument."""
    key_data, key_length = key_arg(scratch, method, key, encoding, what)
    out = scratch.secret(rule(method, size_of(method, data)))
    r = getattr(exports(data.length), function)(
        method, data.arg if arg is None else arg, data.length, out.buffer, out.size, key_data,
        key_length)
    if r < 0:
        raise library_error(function, method, r)
    return out, r


def as_input(out: Out) -> Input:
    secret, n = out
    return Input(secret.buffer, secret.view(n))


def reencode_into(scratch: Scratch, data: Input, from_m: Method, to_m: Method, from_key: Key,
                  to_key: Key, encoding: str) -> Out:
    fk, fk_length = key_arg(scratch, from_m, from_key, encoding, "from_key")
    tk, tk_length = key_arg(scratch, to_m, to_key, encoding, "to_key")
    out = scratch.secret(_capacity.reencode_capacity(from_m, to_m, size_of(from_m, data)))
    r = exports(data.length).QXReEncode(data.arg, data.length, out.buffer, out.size, from_m, fk,
                                        fk_length, to_m, tk, tk_length)
    if r < 0:
        raise library_error("QXReEncode", from_m, r, to_m)
    return out, r


def decode_into(scratch: Scratch, method: Method, data: Input, key: Key, encoding: str) -> Out:
    """The plaintext of a stored value. DES, AES and LETTERS through QXDecrypt, BASE64 through
    QXDecryptText (the empty text gives the empty value), CBC and DIGEST through QXReEncode into
    Base64 and that Base64 through QXDecryptText, all in Scratch buffers."""
    if method in (Method.DES, Method.AES, Method.LETTERS):
        return single(scratch, "QXDecrypt", _capacity.decode_capacity, method, data, key,
                      encoding)
    if method == Method.BASE64:
        return single(scratch, "QXDecryptText", _capacity.decrypt_text_capacity, method, data,
                      key, encoding)
    text = as_input(reencode_into(scratch, data, method, Method.BASE64, key, None, encoding))
    return single(scratch, "QXDecryptText", _capacity.decrypt_text_capacity, Method.BASE64,
                  text, None, encoding)


def _terminated(data: Input) -> bool:
    if isinstance(data.arg, bytes):
        return True
    n = data.length
    return len(data.arg) > n and memoryview(data.arg).cast("B")[n] == 0


def encode_into(scratch: Scratch, method: Method, data: Input, key: Key, encoding: str,
                what: str = "key") -> Out:
    if method == Method.LETTERS and not _terminated(data):
        # LETTERS reads its value up to a NUL.
        copy = scratch.secret(data.length + 1)
        copy.view(data.length)[:] = data.view
        data = Input(copy.buffer, copy.view(data.length))
    return single(scratch, "QXEncode", _capacity.encode_capacity, method, data, key, encoding,
                  what)


def same(out: Out, view: memoryview) -> bool:
    secret, n = out
    return secret.view(n) == view


def lost_by(method: Method, plain: memoryview) -> Optional[str]:
    """Why ``method`` would not give ``plain`` back, in the tool's words; None when it would."""
    facts = FACTS[method]
    if facts.value_text and has_nul(plain):
        return f"method {facts.name} reads a value up to its first zero byte: this value would " \
               "change"
    if method == Method.LETTERS and not all_alnum(plain):
        return f"method {facts.name} {facts.keeps}: this value would change"
    return None


def hs_lost(plain: memoryview) -> Optional[str]:
    if has_nul(plain, min(len(plain), HS_READS)):
        return "the Hs form reads a password up to its first zero byte: this value would change"
    return None


def not_canonical(method: Method, what: str = "form") -> str:
    return f"not the canonical {what} of a {FACTS[method].name} value: decoding and encoding " \
           "again does not give it back (lenient=True reads it as the library does)"


def check_canonical(scratch: Scratch, method: Method, stored: Input, plain: Out, key: Key,
                    encoding: str) -> None:
    """Refuses a stored value that its plaintext does not encode to again."""
    if FACTS[method].every_value_canonical:
        return
    if not same(encode_into(scratch, method, as_input(plain), key, encoding), stored.view):
        raise ValueError(not_canonical(method))


def hs_into(scratch: Scratch, method: Method, data: Input, key: Key,
            hs_key: Optional[Tuple[int, int]], encoding: str) -> Tuple[str, int]:
    """The Hs form of a stored value, and the decoded length the call reports."""
    key_data, key_length = key_arg(scratch, method, key, encoding)
    out = scratch.secret(_capacity.hs_capacity(method, size_of(method, data)))
    calls = exports(data.length)
    if hs_key is None:
        function = "QX2HsReEncode"
        r = calls.QX2HsReEncode(data.arg, data.length, out.buffer, out.size, method, key_data,
                                key_length)
    else:
        function = "QX2HsReEncodeExt"
        pair = (ctypes.c_uint32 * 2)(*hs_key)
        r = calls.QX2HsReEncodeExt(data.arg, data.length, out.buffer, out.size, method, key_data,
                                   key_length, pair)
    if r < 0:
        raise library_error(function, method, r)
    return out.take(_capacity.HS_FORM_BYTES - 1).decode("ascii"), r


def hs_of_plain(scratch: Scratch, plain: Input, hs_key: Optional[Tuple[int, int]],
                encoding: str) -> str:
    """The Hs form of a plaintext, made from its Base64 text in a Scratch buffer."""
    text = as_input(encode_into(scratch, Method.BASE64, plain, None, encoding))
    form, decoded = hs_into(scratch, Method.BASE64, text, None, hs_key, encoding)
    if decoded != plain.length:
        raise ValueError("the Hs form does not read this value back: it would change")
    return form


def hs_pair(hs_key: Optional[Any]) -> Optional[Tuple[int, int]]:
    if hs_key is None:
        return None
    words = tuple(hs_key)
    if len(words) != 2 or not all(isinstance(w, int) and not isinstance(w, bool) and
                                  0 <= w < 2**32 for w in words):
        raise ValueError("hs_key is a pair of 32-bit unsigned words (first, second)")
    return (words[0], words[1])
