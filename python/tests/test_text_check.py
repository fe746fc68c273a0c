"""The check for a wrong source key: what counts as text, against Python's own UTF-8 decoder, and
when a run is stopped, against the qxencode tool on the same values."""

from __future__ import annotations

import random
import unicodedata

import pytest

import qxencodecli as qx
from helpers import hexed

M = qx.Method


def reference_text(data: bytes) -> bool:
    """Valid UTF-8 without control characters (category Cc), tab allowed."""
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError:
        return False
    return all(c == "\t" or unicodedata.category(c) != "Cc" for c in text)


EDGES = [b"", b"\t", b"\n", b"\x7f", b"\xc2\x80", b"\xc2\x9f", b"\xc2\xa0", b"\xc0\xaf",
         b"\xe0\x80\xaf", b"\xed\xa0\x80", b"\xed\x9f\xbf", b"\xf4\x8f\xbf\xbf",
         b"\xf4\x90\x80\x80", b"\xf0\x8f\xbf\xbf", b"\xf5\x80\x80\x80", b"caf\xc3\xa9",
         b"\xe2\x82", b"\xff", "pässwörd €𝄞".encode()]


def test_what_counts_as_text(rng):
    values = EDGES + [bytes(rng.randrange(256) for _ in range(rng.randrange(1, 12)))
                      for _ in range(3000)]
    values += [bytes(rng.choice(b"abc\t\x01\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80")
                     for _ in range(rng.randrange(1, 12))) for _ in range(3000)]
    for value in values:
        assert qx.looks_like_text(value) == reference_text(value), value


def layout(good: int, bad: int, first_bad: bool) -> list:
    """aes values under K: ``good`` passwords and ``bad`` binary plaintexts, in two runs."""
    rng = random.Random(good * 7 + bad)
    goods = [f"password{i}".encode() for i in range(good)]
    bads = [bytes(rng.randrange(1, 32) for _ in range(9)) for _ in range(bad)]
    plain = bads + goods if first_bad else goods + bads
    return [qx.encode(M.AES, p, b"K") for p in plain]


@pytest.mark.parametrize("good, bad, first_bad", [
    (1100, 1100, False), (2000, 10, True), (400, 600, False), (1500, 600, True), (1500, 400, False),
    (0, 3, False),
], ids=lambda v: str(v))
def test_stops_where_the_tool_stops(tool, good, bad, first_bad):
    stored = layout(good, bad, first_bad)
    tool.run(["reencode", "--from", "aes", "--to", "des"], [hexed(s) for s in stored],
             [("--key-file", b"K"), ("--to-key-file", b"D")], check=False)
    tool_stopped = "looks wrong" in tool.stderr
    assert tool.returncode == (1 if tool_stopped else 0), tool.stderr
    try:
        qx.reencode_many(M.AES, M.DES, stored, b"K", b"D", strict=False)
        stopped = False
    except qx.WrongKeyError:
        stopped = True
    assert stopped == tool_stopped
