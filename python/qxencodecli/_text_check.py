"""The check for a wrong source key, as the qxencode tool makes it.

DES, AES, LETTERS and CBC decode any value under any key, so a wrong key
turns every password into noise that still round-trips. Passwords are text: a
run of plaintexts that is mostly not text was decoded with the wrong key or
method.
"""

from __future__ import annotations

import re
from collections import deque
from dataclasses import dataclass
from typing import Deque, Union

from ._errors import WrongKeyError

# Valid UTF-8 (RFC 3629: no overlong forms, surrogates or code points past
# U+10FFFF) without control characters (C0, DEL and C1; tab allowed).
_TEXT = re.compile(
    rb"(?:[\t\x20-\x7e]|\xc2[\xa0-\xbf]|[\xc3-\xdf][\x80-\xbf]|\xe0[\xa0-\xbf][\x80-\xbf]"
    rb"|[\xe1-\xec\xee\xef][\x80-\xbf]{2}|\xed[\x80-\x9f][\x80-\xbf]"
    rb"|\xf0[\x90-\xbf][\x80-\xbf]{2}|[\xf1-\xf3][\x80-\xbf]{3}|\xf4[\x80-\x8f][\x80-\xbf]{2})*")

# The fewest plaintexts "mostly" is judged on, where the input holds that
# many. Under a wrong key nearly every value is noise, so a majority of them is
# a plain sign; under the right key, binary passwords would have to be most of
# a thousand values in a row.
EVIDENCE = 1024


def looks_like_text(data: Union[bytes, bytearray, memoryview]) -> bool:
    """Valid UTF-8 without control characters (tab allowed); the empty value is text."""
    return _TEXT.fullmatch(data) is not None


@dataclass
class TextCount:
    """The plaintexts of one batch: how many, and how many were not text."""

    not_text: int = 0
    total: int = 0

    def add(self, text: bool) -> None:
        self.total += 1
        if not text:
            self.not_text += 1

    def mostly_not_text(self) -> bool:
        return self.not_text * 2 > self.total


class TextWindow:
    """The counts of the latest batches, in input order, that hold at least EVIDENCE values
    between them (all of them while there are fewer), so that a wrong key met halfway through
    the input is still seen."""

    def __init__(self) -> None:
        self._batches: Deque[TextCount] = deque()
        self.count = TextCount()

    def add(self, batch: TextCount) -> None:
        self._batches.append(TextCount(batch.not_text, batch.total))
        self.count.total += batch.total
        self.count.not_text += batch.not_text
        while self.count.total - self._batches[0].total >= EVIDENCE:
            first = self._batches.popleft()
            self.count.total -= first.total
            self.count.not_text -= first.not_text

    def enough(self) -> bool:
        """EVIDENCE values, or more than half as many not text, which no values after them can
        outweigh."""
        return self.count.total >= EVIDENCE or self.count.not_text * 2 > EVIDENCE

    def check(self) -> None:
        """Raises WrongKeyError when the window is mostly not text."""
        if self.count.total and self.count.mostly_not_text():
            raise WrongKeyError(self.count.not_text, self.count.total)
