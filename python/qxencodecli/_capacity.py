"""Output capacities that every call is given, so that a refusal is never for want of room.

Values come from the "Buffers and capacities" table of the repository's
README.md and from include/QXEncodeCli.h: each is the larger of the test the
library makes from the input length and the bytes it writes, terminating NUL
included. n is the input length, t the length of the input as a text (up to
its first NUL), which methods 5 and 6 read.
"""

from __future__ import annotations

from typing import Callable, Dict, Tuple

Rule = Callable[[int, int], int]


def _ceil(a: int, b: int) -> int:
    return -(-a // b)


def _base64_text(n: int) -> int:
    return 4 * _ceil(n, 3) + 1


def _base64_bytes(n: int) -> int:
    # The test is 3n/4 + n mod 4; a valid text writes at most 3n/4 bytes and a NUL.
    return 3 * n // 4 + n % 4 + 1


def _letters_text(t: int) -> int:
    return max(20, 20 * _ceil(t, 10) + 1)


def _letters_plain(t: int) -> int:
    return max(10, 10 * _ceil(t, 20) + 1)


def _cbc_text(n: int) -> int:
    return 4 * _ceil(max(n, 16), 3) + 1


# (operation, method) -> capacity(n, t). Operations: "encode" (QXEncode and
# QXEncrypt), "decode" (QXDecrypt and the decoding step inside the re-encoding
# calls), "encrypt_text", "decrypt_text".
CAPACITY: Dict[Tuple[str, int], Rule] = {
    ("encode", 1): lambda n, t: n,
    ("encode", 2): lambda n, t: 16,
    ("encode", 3): lambda n, t: n,
    ("encode", 4): lambda n, t: _base64_text(n),
    ("encode", 5): lambda n, t: _letters_text(t),
    ("encode", 6): lambda n, t: _cbc_text(n),
    ("decode", 1): lambda n, t: n,
    ("decode", 3): lambda n, t: n,
    ("decode", 4): lambda n, t: _base64_bytes(n),
    ("decode", 5): lambda n, t: _letters_plain(t),
    ("decode", 6): lambda n, t: _base64_bytes(n),
    ("encrypt_text", 1): lambda n, t: _base64_text(n),
    ("encrypt_text", 3): lambda n, t: _base64_text(n),
    ("encrypt_text", 4): lambda n, t: _base64_text(n),
    ("encrypt_text", 5): lambda n, t: _letters_text(t),
    ("decrypt_text", 1): lambda n, t: max(3 * n // 4 + n % 4, 1),
    ("decrypt_text", 3): lambda n, t: max(3 * n // 4 + n % 4, 1),
    ("decrypt_text", 4): lambda n, t: _base64_bytes(n),
    ("decrypt_text", 5): lambda n, t: _letters_plain(t),
}

HS_FORM = 25  # 24 digits and a NUL

# The most bytes that decoding n input bytes (t as text) can give.
_DECODED_MAX: Dict[int, Rule] = {
    1: lambda n, t: n,
    3: lambda n, t: n,
    4: lambda n, t: 3 * n // 4,
    5: lambda n, t: 10 * _ceil(t, 20),
    6: lambda n, t: 3 * n // 4,
}


def capacity(operation: str, method: int, n: int, t: int) -> int:
    """Capacity for one call; methods the call does not offer get 1 (the library refuses them)."""
    rule = CAPACITY.get((operation, method))
    return max(rule(n, t), 1) if rule is not None else 1


def reencode_capacity(from_method: int, to_method: int, n: int, t: int) -> int:
    """QXReEncode uses one buffer for the decoded value and its new form: room for both."""
    decode = capacity("decode", from_method, n, t)
    d = _DECODED_MAX.get(from_method, lambda n_, t_: 0)(n, t)
    return max(decode, capacity("encode", to_method, d, d))


def hs_capacity(method: int, n: int, t: int) -> int:
    """The Hs calls decode into their output before writing the 25-byte form."""
    return max(HS_FORM, capacity("decode", method, n, t))
