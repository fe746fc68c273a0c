"""The library's method codes, and what each method does with its key and its value."""

from __future__ import annotations

from enum import Enum, IntEnum
from typing import Dict, NamedTuple, Optional, Union


class Method(IntEnum):
    """The library's method codes."""

    DES = 1
    DIGEST = 2
    AES = 3
    BASE64 = 4
    LETTERS = 5
    CBC = 6


class KeyUse(Enum):
    """How a method reads its key, which sets how many key bytes it uses."""

    NONE = "none"
    BYTES = "bytes"  # the first key_bytes bytes
    AES_BYTES = "aes"  # the first key_bytes; a NUL among them picks a 16- or 24-byte AES key
    TEXT = "text"  # the text up to its first NUL, at most key_bytes characters
    TEXT_BELOW = "text below"  # every byte from key_bytes on; a shorter key as text


class Facts(NamedTuple):
    name: str  # as the qxencode tool and the messages name it
    raw: bool  # raw bytes (ciphertexts, digests) rather than ASCII text
    one_way: bool
    pair: bool  # offered by QXEncrypt, QXDecrypt and the text pair
    every_value_canonical: bool  # every byte string decodes and encodes back to itself
    key_use: KeyUse
    key_bytes: int
    value_text: bool  # a value ends at its first NUL
    zero_pads: bool  # a short value is padded with NULs before encoding
    keeps: Optional[str]  # what decoding keeps of a value, when not every byte


# From include/QXEncodeCli.h and the methods' documentation in README.md: DES
# reads 8 key bytes, AES 32 (a NUL among them selects the AES key size),
# LETTERS the key text's first 10 characters, CBC every byte of a key of 32 or
# more and a shorter one as text; LETTERS keeps only ASCII letters and digits
# and ends a value at a NUL; CBC ends a value at a NUL and pads it with NULs to
# 16 bytes; DES and AES decipher any buffer and encipher it back unchanged.
FACTS: Dict[Method, Facts] = {
    Method.DES: Facts("des", True, False, True, True, KeyUse.BYTES, 8, False, False, None),
    Method.DIGEST: Facts("digest", True, True, False, False, KeyUse.NONE, 0, False, False, None),
    Method.AES: Facts("aes", True, False, True, True, KeyUse.AES_BYTES, 32, False, False, None),
    Method.BASE64: Facts("base64", False, False, True, False, KeyUse.NONE, 0, False, False, None),
    Method.LETTERS: Facts("letters", False, False, True, False, KeyUse.TEXT, 10, True, False,
                          "keeps only letters and digits"),
    Method.CBC: Facts("cbc", False, False, False, False, KeyUse.TEXT_BELOW, 32, True, True, None),
}

# The Hs form reads a password up to its first NUL, and only its first 8 characters.
HS_READS = 8

_BY_CODE = {int(m): m for m in Method}


def as_method(value: Union[Method, int], argument: str = "method") -> Method:
    """The Method of a code; every call takes its method (or methods) first."""
    found = _BY_CODE.get(value) if type(value) in (Method, int) else None
    if found is not None:
        return found
    if isinstance(value, bool) or not isinstance(value, int):
        raise TypeError(f"{argument} must be a Method or an int, not {type(value).__name__} "
                        "(every call takes its method first)")
    return Method(value)


def describe(method: Union[Method, int, None]) -> str:
    return f"{method.name} ({int(method)})" if isinstance(method, Method) else str(method)
