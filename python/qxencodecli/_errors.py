"""The package's exceptions and its one warning."""

from __future__ import annotations

from typing import Optional, Tuple, Type, Union

from ._methods import Method, describe

RESULT_ERROR = -1
RESULT_IRREVERSIBLE = -10000


def _as_method_or_int(value: int) -> Union[Method, int]:
    try:
        return Method(value)
    except ValueError:
        return int(value)


class QXError(Exception):
    """The library refused a call (``ResultError`` or another negative result).

    ``function`` is the export's name, ``method`` the method of the call (for
    a re-encoding the method decoded from, ``to_method`` the one encoded to),
    ``code`` the library's result.
    """

    def __init__(self, function: str, method: int, code: int,
                 to_method: Optional[int] = None) -> None:
        self.function = function
        self.method = _as_method_or_int(method)
        self.to_method = None if to_method is None else _as_method_or_int(to_method)
        self.code = code
        meaning = {RESULT_ERROR: "ResultError", RESULT_IRREVERSIBLE: "ResultIrreversible"}
        name = meaning.get(code, "result")
        if to_method is None:
            what = f"{function} with method {describe(self.method)}"
        else:
            what = f"{function} from {describe(self.method)} to {describe(self.to_method)}"
        super().__init__(f"{what} failed with {name} ({code})")

    def __reduce__(self) -> Tuple[Type["QXError"], Tuple[str, int, int, Optional[int]]]:
        # Rebuilt from its fields, so that it crosses process boundaries (Dask, multiprocessing).
        to = None if self.to_method is None else int(self.to_method)
        return (type(self), (self.function, int(self.method), self.code, to))


class IrreversibleError(QXError):
    """Decoding was asked for the one-way method 2 (``ResultIrreversible``)."""


def library_error(function: str, method: int, code: int,
                  to_method: Optional[int] = None) -> QXError:
    if code == RESULT_IRREVERSIBLE:
        return IrreversibleError(function, method, code, to_method)
    return QXError(function, method, code, to_method)


class WrongKeyError(ValueError):
    """Most plaintexts decoded from a run of stored values are not text: the source key or
    method is wrong (passwords are text). ``not_text`` of ``total`` values were not."""

    def __init__(self, not_text: int, total: int) -> None:
        self.not_text = not_text
        self.total = total
        super().__init__(f"the source key or method looks wrong: {not_text} of {total} values "
                         "are not text")

    def __reduce__(self) -> Tuple[Type["WrongKeyError"], Tuple[int, int]]:
        return (type(self), (self.not_text, self.total))


class KeyTailWarning(UserWarning):
    """A key is longer than its method reads: the rest is ignored, so two keys that differ only
    there protect alike."""
