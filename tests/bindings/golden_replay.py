#!/usr/bin/env python3
"""Replays the calls of tests/golden/stored_forms.txt through a binding.

    golden_replay.py calls GOLDEN > CALLS
        one call a line, in a form a test program parses without escapes:
        EXPORT METHOD TO-METHOD CAPACITY INPUT KEY TO-KEY HS-KEY, where the
        byte strings are ":" and hex, "-" is a null pointer (or no to-method,
        no Hs key) and an Hs key is "first,second" in decimal.
    golden_replay.py check GOLDEN RESULTS SURFACE...
        compares what a test program printed for each call with the line of
        the golden file. A surface that calls the exports directly (any name
        but "wrapped") prints
            SURFACE RESULT :OUTPUT :INPUT-AFTER intact|overrun
        with OUTPUT the whole capacity (filled with a5 before the call) and
        INPUT-AFTER the input buffer and its closing 0 after it; they must
        equal the golden line's result, out= and in'= (an input other calls
        leave unchanged). The binding's own calls, surface "wrapped", print
            SURFACE CAPACITY ok :BYTES unchanged|changed
            SURFACE CAPACITY error FUNCTION CODE unchanged|changed
            SURFACE CAPACITY range
        CAPACITY being what the binding's size helpers give for the call:
        where it is the golden line's, the call must give exactly the counted
        bytes of the line (the Hs calls: its 24 digits) or its refusal, and
        leave the caller's arrays unchanged; an unknown method must be
        refused before any call ("range"). Lines with a capacity of their
        own are checked through the exports only.
Exit status 0 when every call of every surface agrees.
"""

import re
import sys

QUOTED = r'"(?:\\x[0-9a-f]{2}|\\["\\]|[^"\\])*"'
LINE = re.compile(
    rf"^(?P<export>QX\w+) (?P<method>-?\d+)(?:>(?P<to>-?\d+))? in=(?P<input>{QUOTED}) "
    rf"key=(?P<key>-|{QUOTED}) cap=(?P<cap>\d+) -> (?P<result>-?\d+) out=(?P<out>[0-9a-f]*)"
    rf"(?: text=(?P<text>{QUOTED}))?(?: in'=(?P<after>[0-9a-f]*))?"
    rf"(?: to-key=(?P<tokey>-|{QUOTED}))?(?: hs-key=(?P<hs>null|[0-9a-f]{{8}}:[0-9a-f]{{8}}))?"
    rf"(?P<overrun> OVERRUN)?$")
HS_DIGITS = 24


def unquote(text):
    """The bytes of a quoted field; None for "-"."""
    if text is None or text == "-":
        return None
    body, out, i = text[1:-1], bytearray(), 0
    while i < len(body):
        if body[i] == "\\" and body[i + 1] == "x":
            out.append(int(body[i + 2:i + 4], 16))
            i += 4
        elif body[i] == "\\":
            out.append(ord(body[i + 1]))
            i += 2
        else:
            out.append(ord(body[i]))
            i += 1
    return bytes(out)


def golden_calls(path):
    calls = []
    with open(path, encoding="ascii") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if line.startswith("#") or not line:
                continue
            m = LINE.match(line)
            if not m:
                sys.exit(f"{path}:{number}: not a call line: {line}")
            calls.append((number, m))
    return calls


def field(data):
    return "-" if data is None else ":" + data.hex()


def hs_words(m):
    if not m.group("hs") or m.group("hs") == "null":
        return "-"
    first, second = m.group("hs").split(":")
    return f"{int(first, 16)},{int(second, 16)}"


def print_calls(golden):
    for _, m in golden_calls(golden):
        print(m.group("export"), m.group("method"), m.group("to") or "-", m.group("cap"),
              field(unquote(m.group("input"))), field(unquote(m.group("key"))),
              field(unquote(m.group("tokey"))), hs_words(m))


def known(method):
    return 1 <= int(method) <= 6


def expected_call(m):
    """What the binding's own call must give for this golden line."""
    methods = [m.group("method")] + ([m.group("to")] if m.group("to") else [])
    if not all(known(x) for x in methods):
        return ["range"]
    result = int(m.group("result"))
    export = m.group("export")
    if result >= 0:
        out = bytes.fromhex(m.group("out"))
        produced = out[:HS_DIGITS] if export.startswith("QX2Hs") else out[:result]
        return ["ok", ":" + produced.hex(), "unchanged"]
    if export == "QX2HsReEncodeExt" and m.group("hs") == "null":
        export = "QX2HsReEncode"  # the binding's call without an Hs key
    return ["error", export, str(result), "unchanged"]


def check_native(m, words):
    if len(words) != 4:
        return "malformed"
    result, out, after, guard = words
    inp = unquote(m.group("input"))
    want_after = m.group("after") if m.group("after") is not None else (inp + b"\0").hex()
    wrong = []
    if int(result) != int(m.group("result")):
        wrong.append(f"result {result}, not {m.group('result')}")
    if out != ":" + m.group("out"):
        wrong.append(f"out={out[1:]}, not {m.group('out')}")
    if after != ":" + want_after:
        wrong.append(f"input after the call {after[1:]}, not {want_after}")
    if guard != ("overrun" if m.group("overrun") else "intact"):
        wrong.append(f"guard bytes {guard}")
    return "; ".join(wrong)


def check(golden, results, surfaces):
    calls = golden_calls(golden)
    lines = {s: [] for s in surfaces}
    with open(results, encoding="ascii") as f:
        for line in f:
            words = line.split()
            if words and words[0] in lines:
                lines[words[0]].append(words[1:])
    failures = []
    for surface in surfaces:
        got = lines[surface]
        if len(got) != len(calls):
            failures.append(f"{surface}: {len(got)} results for {len(calls)} calls")
        compared = 0
        for (number, m), words in zip(calls, got):
            if surface == "wrapped":
                want = expected_call(m)
                if want != ["range"] and words and words[0] != m.group("cap"):
                    continue  # a capacity of the line's own
                problem = "" if words[1:] == want else \
                    f"gave {' '.join(words[1:])}, expected {' '.join(want)}"
            else:
                problem = check_native(m, words)
            compared += 1
            if problem:
                failures.append(f"{surface}, line {number} ({m.group('export')} "
                                f"{m.group('method')}): {problem}")
        print(f"{surface}: {compared} of {len(calls)} calls compared")
    for failure in failures:
        print("MISMATCH", failure)
    print("all agree" if not failures else f"{len(failures)} mismatches")
    return 1 if failures else 0


def main(argv):
    if len(argv) == 3 and argv[1] == "calls":
        print_calls(argv[2])
        return 0
    if len(argv) >= 5 and argv[1] == "check":
        return check(argv[2], argv[3], argv[4:])
    sys.exit(__doc__)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
