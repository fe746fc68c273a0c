"""Python calls over the QXEncodeCli library's C interface.

>>> import qxencodecli as qx
>>> qx.encode(qx.Method.BASE64, "s3cret")
'czNjcmV0'

Every call takes its method (or methods) first. The library is found on
first use: the file named by ``QXENCODECLI_LIBRARY``, then the library beside
this package, then the system's loader (see :func:`load_library`).
``python -m qxencodecli self-test`` shows which one is used.
"""

from pathlib import Path as _Path

from ._api import (decode, decrypt, decrypt_text, encode, encrypt, encrypt_text, hs_form,
                   reencode, to_hs, verify, verify_hs)
from ._errors import IrreversibleError, KeyTailWarning, QXError, WrongKeyError
from ._fingerprint import settings_fingerprint
from ._keys import DEFAULT_KEY
from ._library import LibraryNotFoundError, load_library
from ._many import decode_many, reencode_many, to_hs_many
from ._methods import Method
from ._text_check import TextCount, TextWindow, looks_like_text

# The repository's VERSION file, which the build copies into the package.
__version__ = next(p for p in (_Path(__file__).with_name("VERSION"),
                               _Path(__file__).resolve().parents[2] / "VERSION")
                   if p.is_file()).read_text().strip()

__all__ = [
    "DEFAULT_KEY", "IrreversibleError", "KeyTailWarning", "LibraryNotFoundError", "Method",
    "QXError", "TextCount", "TextWindow", "WrongKeyError", "decode", "decode_many", "decrypt",
    "decrypt_text", "encode", "encrypt", "encrypt_text", "hs_form", "load_library",
    "looks_like_text", "reencode", "reencode_many", "settings_fingerprint", "to_hs",
    "to_hs_many", "verify", "verify_hs",
]
