"""The package's calls, each over one or a few of the library's exports.

Every call takes its method (or methods) first. A stored value read is
checked to be its method's canonical form unless ``lenient=True``; a value
that a method cannot give back, or a password that a form cannot tell apart
from another, raises ValueError. Plaintexts stay in Scratch buffers, which
are zeroed before they are freed; only a plaintext the caller asks for is
copied out.
"""

from __future__ import annotations

import hmac
from typing import Callable, Literal, Optional, Protocol, Sequence, Union, cast, overload

from . import _capacity
from ._buffers import Data, Input, Scratch, has_nul
from ._keys import Key
from ._methods import FACTS, HS_READS, Method, as_method
from ._steps import (Out, as_input, check_canonical, decode_into, encode_into, hs_into, hs_lost,
                     hs_of_plain, hs_pair, lost_by, not_canonical, reencode_into, same, single)
from ._text_check import TextCount, looks_like_text

__all__ = [
    "decode", "decrypt", "decrypt_text", "encode", "encrypt", "encrypt_text", "hs_form",
    "reencode", "to_hs", "verify", "verify_hs",
]

MethodCode = Union[Method, int]
RawMethod = Literal[Method.DES, Method.DIGEST, Method.AES]
TextMethod = Literal[Method.BASE64, Method.LETTERS, Method.CBC]
HsKey = Optional[Sequence[int]]


def _form(method: Method, out: Out) -> Union[bytes, str]:
    secret, n = out
    data = secret.take(n)
    return data if FACTS[method].raw else data.decode("ascii")


def _value(scratch: Scratch, method: Method, value: Data, encoding: str, strict: bool,
           anyway: str) -> Input:
    """A value to encode; with ``strict``, refused unless the method gives it back unchanged."""
    data = scratch.input(value, encoding, "value", terminated=FACTS[method].value_text)
    why = lost_by(method, data.view) if strict else None
    if why:
        raise ValueError(f"{why} ({anyway} anyway)")
    return data


def _text(scratch: Scratch, method: Method, text: Data, encoding: str, what: str) -> Input:
    # The text forms are ASCII whatever the value's encoding, which need not
    # map ASCII to itself (UTF-16); other text keeps the encoding.
    if isinstance(text, str) and text.isascii():
        encoding = "ascii"
    return scratch.input(text, encoding, what, terminated=method == Method.LETTERS)


def _stored(scratch: Scratch, method: Method, stored: Data, encoding: str) -> Input:
    if FACTS[method].raw and isinstance(stored, str):
        raise TypeError(f"the stored form of method {method.name} is bytes, not str")
    return _text(scratch, method, stored, encoding, "stored value")


def _password(scratch: Scratch, password: Data, encoding: str, reads: Optional[str],
              end: Optional[int] = None) -> Input:
    """A password to check; refused where the form ``reads`` it up to a NUL (in the tool's
    words), since it could not be told apart from the shorter password before the NUL."""
    data = scratch.input(password, encoding, "password")
    if reads and has_nul(data.view, end):
        raise ValueError(f"{reads} up to its first zero byte: this password cannot be told apart "
                         "from a shorter one")
    return data


def _plaintext(scratch: Scratch, method: Method, data: Input, key: Key, encoding: str,
               lenient: bool, count: Optional[TextCount]) -> Out:
    """The plaintext of a stored value: checked to be canonical unless ``lenient``, and counted
    as text or not into ``count``."""
    plain = decode_into(scratch, method, data, key, encoding)
    # Counted first: noise that is not canonical either is a sign of a wrong key, as in the tool.
    _count(count, plain)
    if not lenient:
        check_canonical(scratch, method, data, plain, key, encoding)
    return plain


def _count(count: Optional[TextCount], plain: Out) -> None:
    if count is not None:
        secret, n = plain
        count.add(looks_like_text(secret.view(n)))


class _Encoding(Protocol):
    """The type of encode and encrypt: the form of a method known to a type checker is bytes
    (DES, DIGEST, AES) or str (BASE64, LETTERS, CBC)."""

    @overload
    def __call__(self, method: RawMethod, value: Data, key: Key = ..., *, encoding: str = ...,
                 strict: bool = ...) -> bytes: ...
    @overload
    def __call__(self, method: TextMethod, value: Data, key: Key = ..., *, encoding: str = ...,
                 strict: bool = ...) -> str: ...
    @overload
    def __call__(self, method: MethodCode, value: Data, key: Key = ..., *,
                 encoding: str = ..., strict: bool = ...) -> Union[bytes, str]: ...


def _encoding(function: Callable[..., Union[bytes, str]]) -> _Encoding:
    return cast(_Encoding, function)


@_encoding
def encode(method: MethodCode, value: Data, key: Key = None, *, encoding: str = "utf-8",
           strict: bool = True) -> Union[bytes, str]:
    """Encodes ``value`` with ``method`` (QXEncode).

    DES, DIGEST and AES give ``bytes``; BASE64, LETTERS and CBC give ``str``.
    DES, AES, LETTERS and CBC need ``key`` (``DEFAULT_KEY`` for the built-in
    one). With ``strict`` (the default) a value that the method cannot give
    back unchanged raises ``ValueError``: for LETTERS anything but ASCII
    letters and digits, for CBC a NUL byte.
    """
    m = as_method(method)
    with Scratch() as scratch:
        data = _value(scratch, m, value, encoding, strict, "strict=False encodes it")
        return _form(m, encode_into(scratch, m, data, key, encoding))


@_encoding
def encrypt(method: MethodCode, value: Data, key: Key = None, *, encoding: str = "utf-8",
            strict: bool = True) -> Union[bytes, str]:
    """Encrypts ``value`` (QXEncrypt): methods DES, AES, BASE64 and LETTERS; others raise
    QXError."""
    m = as_method(method)
    with Scratch() as scratch:
        data = _value(scratch, m, value, encoding, strict, "strict=False encodes it")
        return _form(m, single(scratch, "QXEncrypt", _capacity.encode_capacity, m, data, key,
                               encoding))


def encrypt_text(method: MethodCode, value: Data, key: Key = None, *, encoding: str = "utf-8",
                 strict: bool = True) -> str:
    """Encrypts into text (QXEncryptText): DES and AES ciphertext as Base64, BASE64 and LETTERS
    as :func:`encrypt`."""
    m = as_method(method)
    with Scratch() as scratch:
        data = _value(scratch, m, value, encoding, strict, "strict=False encodes it")
        secret, n = single(scratch, "QXEncryptText", _capacity.encrypt_text_capacity, m, data,
                           key, encoding)
        return secret.take(n).decode("ascii")


def decode(method: MethodCode, stored: Data, key: Key = None, *, encoding: str = "utf-8",
           lenient: bool = False, text_count: Optional[TextCount] = None) -> bytes:
    """Decodes what :func:`encode` gave back into the value; DIGEST raises ``IrreversibleError``.

    DES, AES and LETTERS go through QXDecrypt, BASE64 through QXDecryptText
    (so that the empty text gives the empty value), CBC through QXReEncode
    into Base64. A stored value that is not the canonical form of its
    plaintext raises ``ValueError`` unless ``lenient``. ``text_count``, when
    given, counts whether the plaintext is text (see :class:`TextWindow`).
    """
    m = as_method(method)
    with Scratch() as scratch:
        data = _stored(scratch, m, stored, encoding)
        plain = _plaintext(scratch, m, data, key, encoding, lenient, text_count)
        return plain[0].take(plain[1])


def decrypt(method: MethodCode, stored: Data, key: Key = None, *, encoding: str = "utf-8",
            lenient: bool = False, text_count: Optional[TextCount] = None) -> bytes:
    """Decrypts what :func:`encrypt` gave back (QXDecrypt); the empty BASE64 text is refused.
    Canonical forms only, unless ``lenient``."""
    m = as_method(method)
    with Scratch() as scratch:
        data = _stored(scratch, m, stored, encoding)
        plain = single(scratch, "QXDecrypt", _capacity.decode_capacity, m, data, key, encoding)
        if not lenient and not FACTS[m].every_value_canonical:
            again = single(scratch, "QXEncrypt", _capacity.encode_capacity, m, as_input(plain),
                           key, encoding)
            if not same(again, data.view):
                raise ValueError(not_canonical(m))
        _count(text_count, plain)
        return plain[0].take(plain[1])


def decrypt_text(method: MethodCode, text: Data, key: Key = None, *, encoding: str = "utf-8",
                 lenient: bool = False, text_count: Optional[TextCount] = None) -> bytes:
    """Decrypts what :func:`encrypt_text` gave back (QXDecryptText). Canonical texts only,
    unless ``lenient``.

    The library decodes DES and AES text in place in its input: it is given a
    copy, so ``text`` is never changed.
    """
    m = as_method(method)
    with Scratch() as scratch:
        data = _text(scratch, m, text, encoding, "text")
        copy = scratch.secret(data.length + 1)
        copy.view(data.length)[:] = data.view
        plain = single(scratch, "QXDecryptText", _capacity.decrypt_text_capacity, m, data, key,
                       encoding, arg=copy.buffer)
        if not lenient:
            again = single(scratch, "QXEncryptText", _capacity.encrypt_text_capacity, m,
                           as_input(plain), key, encoding)
            if not same(again, data.view):
                raise ValueError(not_canonical(m, "text"))
        _count(text_count, plain)
        return plain[0].take(plain[1])


@overload
def reencode(from_method: MethodCode, to_method: RawMethod, stored: Data, from_key: Key = ...,
             to_key: Key = ..., *, encoding: str = ..., strict: bool = ..., lenient: bool = ...,
             text_count: Optional[TextCount] = ...) -> bytes: ...
@overload
def reencode(from_method: MethodCode, to_method: TextMethod, stored: Data, from_key: Key = ...,
             to_key: Key = ..., *, encoding: str = ..., strict: bool = ..., lenient: bool = ...,
             text_count: Optional[TextCount] = ...) -> str: ...
@overload
def reencode(from_method: MethodCode, to_method: MethodCode, stored: Data, from_key: Key = ...,
             to_key: Key = ..., *, encoding: str = ..., strict: bool = ..., lenient: bool = ...,
             text_count: Optional[TextCount] = ...) -> Union[bytes, str]: ...


def reencode(from_method: MethodCode, to_method: MethodCode, stored: Data, from_key: Key = None,
             to_key: Key = None, *, encoding: str = "utf-8", strict: bool = True,
             lenient: bool = False, text_count: Optional[TextCount] = None) -> Union[bytes, str]:
    """Re-encodes a stored value from one method and key to another (QXReEncode).

    The result is ``bytes`` for DES, DIGEST and AES, ``str`` otherwise. With
    ``strict`` (the default) the new value is proven: decoded again (DIGEST:
    made again) it must give the old value's plaintext, and a plaintext that
    the new method cannot give back raises ``ValueError``. The stored value
    must be canonical unless ``lenient``. ``text_count`` as for :func:`decode`.
    """
    from_m, to_m = as_method(from_method, "from_method"), as_method(to_method, "to_method")
    with Scratch() as scratch:
        data = _stored(scratch, from_m, stored, encoding)
        new = reencode_into(scratch, data, from_m, to_m, from_key, to_key, encoding)
        if strict or not lenient or text_count is not None:
            plain = _plaintext(scratch, from_m, data, from_key, encoding, lenient, text_count)
            if strict:
                _prove(scratch, to_m, new, plain, to_key, encoding)
        return _form(to_m, new)


def _prove(scratch: Scratch, method: Method, new: Out, plain: Out, key: Key,
           encoding: str) -> None:
    view = plain[0].view(plain[1])
    why = lost_by(method, view)
    if why:
        raise ValueError(f"{why} (strict=False converts it anyway)")
    if FACTS[method].one_way:
        proven = same(encode_into(scratch, method, as_input(plain), key, encoding, "to_key"),
                      new[0].view(new[1]))
    else:
        proven = same(decode_into(scratch, method, as_input(new), key, encoding), view)
    if not proven:
        raise ValueError(f"method {FACTS[method].name} does not give this value back: it would "
                         "change")


def to_hs(method: MethodCode, stored: Data, key: Key = None, hs_key: HsKey = None, *,
          encoding: str = "utf-8", strict: bool = True, lenient: bool = False,
          text_count: Optional[TextCount] = None) -> str:
    """The 24-digit Hs form of a stored password (QX2HsReEncode, or QX2HsReEncodeExt for
    ``hs_key``, a pair of 32-bit words: first, second).

    Only the first 8 characters count, which is the nature of the form. The
    form reads the password up to a NUL byte: with ``strict`` (the default) a
    password with a NUL among its first 8 bytes raises ``ValueError`` rather
    than giving the form of a shorter one, and the form is proven by making it
    again from the plaintext. Canonical stored values only, unless
    ``lenient``; ``text_count`` as for :func:`decode`.
    """
    m = as_method(method)
    pair = hs_pair(hs_key)
    with Scratch() as scratch:
        data = _stored(scratch, m, stored, encoding)
        form, decoded = hs_into(scratch, m, data, key, pair, encoding)
        if strict or not lenient or text_count is not None:
            plain = _plaintext(scratch, m, data, key, encoding, lenient, text_count)
            if strict:
                why = hs_lost(plain[0].view(plain[1]))
                if why:
                    raise ValueError(f"{why} (strict=False converts it anyway)")
                if decoded != plain[1] or hs_of_plain(scratch, as_input(plain), pair,
                                                      encoding) != form:
                    raise ValueError("the Hs form did not come out the same when converted "
                                     "again")
        return form


def hs_form(password: Data, hs_key: HsKey = None, *, encoding: str = "utf-8",
            strict: bool = True) -> str:
    """The 24-digit Hs form of a plaintext password (QX2HsReEncode of its Base64 text, made in a
    buffer that is zeroed). With ``strict``, a NUL among its first 8 bytes raises ValueError."""
    pair = hs_pair(hs_key)
    with Scratch() as scratch:
        data = scratch.input(password, encoding, "password")
        why = hs_lost(data.view) if strict else None
        if why:
            raise ValueError(f"{why} (strict=False converts it anyway)")
        return hs_of_plain(scratch, data, pair, encoding)


def verify(method: MethodCode, password: Data, stored: Data, key: Key = None, *,
           encoding: str = "utf-8") -> bool:
    """True when ``password`` encodes with ``method`` and ``key`` to ``stored``.

    An empty stored value is absent and verifies False. Where the form reads
    a password up to a NUL (LETTERS; CBC, which also pads with NULs), a
    password with a NUL raises ``ValueError``: it cannot be told apart from
    the password before the NUL. The comparison takes the same time wherever
    the forms differ (``hmac.compare_digest``).
    """
    m = as_method(method)
    with Scratch() as scratch:
        expected = _stored(scratch, m, stored, encoding)
        reads_to_nul = FACTS[m].value_text or FACTS[m].zero_pads
        data = _password(scratch, password, encoding,
                         f"method {FACTS[m].name} reads a value" if reads_to_nul else None)
        if not expected.length:
            return False
        secret, n = encode_into(scratch, m, data, key, encoding)
        return hmac.compare_digest(secret.view(n), expected.view)


def verify_hs(password: Data, stored: Data, hs_key: HsKey = None, *,
              encoding: str = "utf-8") -> bool:
    """True when ``stored`` is the Hs form of ``password``. A NUL among its first 8 bytes raises
    ValueError; an empty stored value, or the empty password (which has no Hs form), verifies
    False."""
    pair = hs_pair(hs_key)
    with Scratch() as scratch:
        expected = _text(scratch, Method.BASE64, stored, encoding, "stored value")
        data = _password(scratch, password, encoding, "the Hs form reads a password", HS_READS)
        if not expected.length or not data.length:
            return False
        form = hs_of_plain(scratch, data, pair, encoding)
        return hmac.compare_digest(form.encode("ascii"), expected.view)
