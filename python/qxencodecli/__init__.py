"""Python calls over the QXEncodeCli library's C interface.

>>> import qxencodecli as qx
>>> qx.encode(qx.Method.BASE64, "s3cret")
'czNjcmV0'

The library is found on first use: the file named by ``QXENCODECLI_LIBRARY``,
then the library beside this package, then the system's loader (see
:func:`load_library`).
"""

from ._api import (DEFAULT_KEY, IrreversibleError, Method, QXError, decode, decrypt, decrypt_text,
                   encode, encrypt, encrypt_text, reencode, to_hs, verify)
from ._library import LibraryNotFoundError, load_library

__version__ = "1.0.0"

__all__ = [
    "DEFAULT_KEY", "IrreversibleError", "LibraryNotFoundError", "Method", "QXError", "decode",
    "decrypt", "decrypt_text", "encode", "encrypt", "encrypt_text", "load_library", "reencode",
    "to_hs", "verify",
]
