"""Output capacities that every call is given, so that a refusal is never for want of room.

A transcription of the size helpers of include/QXEncodeCli.h (QXEncodeCapacity
and the others: static inline functions, which ctypes cannot call), which
implement the README's "Buffers and capacities" table; tests compile the
header and compare. n is the input length, and for method 5 the length of its
text up to the NUL (_steps.size_of).
"""

from __future__ import annotations

DIGEST_BYTES = 16  # QX_DIGEST_BYTES
HS_FORM_BYTES = 25  # QX_HS_FORM_BYTES: 24 digits and a NUL

_DES, _DIGEST, _AES, _BASE64, _LETTERS, _CBC = 1, 2, 3, 4, 5, 6


def base64_text_bytes(n: int) -> int:
    return 4 * ((n + 2) // 3) + 1


def encode_capacity(method: int, n: int) -> int:
    """QXEncode and QXEncrypt."""
    if method in (_DES, _AES):
        return n
    if method == _DIGEST:
        return DIGEST_BYTES
    if method == _BASE64:
        return base64_text_bytes(n)
    if method == _LETTERS:  # 20 letters per started 10 characters, a NUL; at least 20
        return 20 * ((n + 9) // 10) + 1 if n > 0 else 20
    if method == _CBC:  # the plaintext is padded to 16 bytes at least
        return base64_text_bytes(max(n, 16))
    return 0


def decoded_max(method: int, n: int) -> int:
    """The most bytes that decoding n input bytes can give, no NUL counted."""
    if method in (_DES, _AES):
        return n
    if method in (_BASE64, _CBC):
        return 3 * n // 4
    if method == _LETTERS:
        return 10 * ((n + 19) // 20)
    return 0


def decode_capacity(method: int, n: int) -> int:
    """QXDecrypt, and the decoding step of QXReEncode and the Hs conversions."""
    if method in (_DES, _AES):
        return n
    if method in (_BASE64, _CBC):
        return decoded_max(method, n) + 1
    if method == _LETTERS:  # 10 characters per group and a NUL; at least 10
        return decoded_max(method, n) + 1 if n > 0 else 10
    return 0


def encrypt_text_capacity(method: int, n: int) -> int:
    """QXEncryptText."""
    if method in (_DES, _AES):
        return base64_text_bytes(n)
    if method in (_BASE64, _LETTERS):
        return encode_capacity(method, n)
    return 0


def decrypt_text_capacity(method: int, n: int) -> int:
    """QXDecryptText; methods 1 and 3 write only the plaintext. The empty text needs 1."""
    if method in (_DES, _AES):
        return 3 * n // 4 if n > 0 else 1
    if method == _BASE64:
        return decode_capacity(method, n) if n > 0 else 1
    if method == _LETTERS:
        return decode_capacity(method, n)
    return 0


def reencode_capacity(from_method: int, to_method: int, n: int) -> int:
    """QXReEncode: one buffer holds the decoded value, then its new form."""
    return max(decode_capacity(from_method, n),
               encode_capacity(to_method, decoded_max(from_method, n)))


def hs_capacity(method: int, n: int) -> int:
    """QX2HsReEncode and QX2HsReEncodeExt: the decoded value, then the Hs form."""
    return max(decode_capacity(method, n), HS_FORM_BYTES)
