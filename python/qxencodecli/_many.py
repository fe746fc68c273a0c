"""Conversions of many stored values at once, judged as the qxencode tool judges them: when most
plaintexts of a batch and the batches just before it are not text, the source key or method is
wrong, and nothing is given back."""

from __future__ import annotations

from typing import Callable, Iterable, List, Optional, TypeVar, Union

from ._api import HsKey, MethodCode, decode, reencode, to_hs
from ._buffers import Data
from ._errors import QXError
from ._keys import Key
from ._text_check import TextCount, TextWindow

__all__ = ["decode_many", "reencode_many", "to_hs_many"]

T = TypeVar("T")
# The values of one batch, as the tool's readers cut them.
BATCH = 1024


def judged(values: Iterable[Data], convert: Callable[[Data, Optional[TextCount]], T],
           binary_plaintexts: bool) -> List[Union[T, Data]]:
    """``convert`` of every value, an empty one passed on as absent; raises WrongKeyError (and
    gives back nothing) when the plaintexts are mostly not text, unless ``binary_plaintexts``.

    A refused value is raised once its batch is judged: under a wrong key most values are
    noise that the target cannot give back, and the key is what is wrong.
    """
    given = list(values)
    window = TextWindow()
    done: List[Union[T, Data]] = []
    for start in range(0, max(len(given), 1), BATCH):
        count = TextCount()
        refused: Optional[Exception] = None
        for value in given[start:start + BATCH]:
            if not len(value):
                done.append(value)
                continue
            try:
                done.append(convert(value, None if binary_plaintexts else count))
            except (ValueError, QXError) as error:
                refused = refused or error
        window.add(count)
        if refused or window.enough() or start + BATCH >= len(given):
            window.check()
        if refused:
            raise refused
    return done


def decode_many(method: MethodCode, values: Iterable[Data], key: Key = None, *,
                encoding: str = "utf-8", lenient: bool = False,
                binary_plaintexts: bool = False) -> List[Union[bytes, Data]]:
    """:func:`decode` of every value, judged for a wrong key (see the module)."""
    return judged(values, lambda v, c: decode(method, v, key, encoding=encoding, lenient=lenient,
                                              text_count=c), binary_plaintexts)


def reencode_many(from_method: MethodCode, to_method: MethodCode, values: Iterable[Data],
                  from_key: Key = None, to_key: Key = None, *, encoding: str = "utf-8",
                  strict: bool = True, lenient: bool = False,
                  binary_plaintexts: bool = False) -> List[Union[bytes, str, Data]]:
    """:func:`reencode` of every value, judged for a wrong key (see the module)."""
    return judged(values, lambda v, c: reencode(from_method, to_method, v, from_key, to_key,
                                                encoding=encoding, strict=strict,
                                                lenient=lenient, text_count=c),
                  binary_plaintexts)


def to_hs_many(method: MethodCode, values: Iterable[Data], key: Key = None,
               hs_key: HsKey = None, *, encoding: str = "utf-8", strict: bool = True,
               lenient: bool = False, binary_plaintexts: bool = False) -> List[Union[str, Data]]:
    """:func:`to_hs` of every value, judged for a wrong key (see the module)."""
    return judged(values, lambda v, c: to_hs(method, v, key, hs_key, encoding=encoding,
                                             strict=strict, lenient=lenient, text_count=c),
                  binary_plaintexts)
