#!/usr/bin/env python3
"""The guarantee table's rows tagged "binding" (tests/guarantees/cases.toml)
through a binding's wrappers, one value a call.

    guarantee_calls.py calls > CALLS
        one call a line, for the test programs to parse without escapes:
        ROW INDEX CALL METHOD TO-METHOD KEY TO-KEY STORED-METHOD STORED-KEY INPUT
        CALL is the wrapper (Encode, Encrypt, EncryptText, Decode, ReEncode,
        ToHs); methods are codes, "-" for none; byte strings are ":" and hex,
        a key "-" for none (":" is a key given empty). With a STORED-METHOD the
        program first encodes INPUT, a password, with it and STORED-KEY (a
        failure there is the program's, not the row's).
    guarantee_calls.py check RESULTS SURFACE JUNIT
        compares what a program printed for each call,
            ROW INDEX CALL ok :BYTES
            ROW INDEX CALL refused CLASS MESSAGE
        with the row, and writes one JUnit case per row and call. A row's
        refused values must be refused with a class of REFUSALS and the words
        of the row's binding entry (the bindings name methods in their own
        words, so the table's shared words are the tool's and the package's);
        the others must give their bytes, the row's outputs where it has them.
Exit status 0 when every row agrees.
"""

import importlib.util
import pathlib
import sys
import xml.etree.ElementTree as ET

_TABLE = pathlib.Path(__file__).resolve().parents[1] / "guarantees" / "cases.py"
_found = importlib.util.spec_from_file_location("guarantee_cases", _TABLE)
cases = importlib.util.module_from_spec(_found)
_found.loader.exec_module(cases)

CODES = {"des": 1, "digest": 2, "aes": 3, "base64": 4, "letters": 5, "cbc": 6}
RAW = ("des", "digest", "aes")
WRAPPERS = {"encode": "Encode", "encrypt": "Encrypt", "encrypt-text": "EncryptText",
            "decrypt": "Decode", "hs": "ToHs", "reencode": "ReEncode"}
REFUSALS = {"ArgumentException", "QXException", "EArgumentException", "EQXError"}


def field(data):
    return "-" if data is None else ":" + data.hex()


def code(form):
    return "-" if form is None else str(CODES[form])


def operations(v):
    """The wrappers a row goes through; a row they cannot express is an error
    of the table, not a case skipped."""
    if v.op != "convert" or v.first_like_later or v.key("hs_key") is not None or \
            v.options - {"keep-going"} or v.target in ("argon2id",) or \
            (v.source is None and v.target == "hs"):
        sys.exit(f"guarantee_calls.py: row {v.id} asks for what the bindings do not have: "
                 "drop its binding tag")
    if v.through is not None:
        return [WRAPPERS[op] for op in v.through]
    if v.source is None:
        return ["Encode"]
    return ["Decode"] if v.target is None else ["ToHs" if v.target == "hs" else "ReEncode"]


def inputs(v):
    """(stored method, stored key, input) for each value of the row."""
    if v.stored_as():
        return [(CODES[form], key, p) for form, key, _, passwords in v.stored_as()
                for p in passwords]
    if v.values:
        raw = v.source in RAW and v.format == "hex"
        return [(None, None, bytes.fromhex(x.decode()) if raw else x) for x in v.values]
    return [(None, None, p) for p in v.passwords]


def print_calls():
    values, _ = cases.load("binding")
    for v in values:
        decoding = v.source is not None
        method = v.source if decoding else v.target
        key = v.key("from_key") if decoding else v.key("to_key")
        to_method = v.target if decoding and v.target != "hs" else None
        to_key = v.key("to_key") if to_method else None
        for call in operations(v):
            for i, (stored_method, stored_key, data) in enumerate(inputs(v)):
                print(v.id, i, call, code(method), code(to_method) if call == "ReEncode" else "-",
                      field(key), field(to_key if call == "ReEncode" else None),
                      stored_method or "-", field(stored_key), field(data))


def expected(v, i, count):
    """None when value i must convert, else the words its refusal must hold."""
    if i in v.refused_each(count):
        return v.surface("binding").get("words", [])
    return None


def check_row(v, call, got, count):
    """What is wrong with the answers `got` (index -> words) of one row and call."""
    wrong = []
    outputs = []
    for i in range(count):
        words = got.get(i)
        want = expected(v, i, count)
        if words is None:
            wrong.append(f"value {i}: no answer")
        elif want is None:
            if words[0] != "ok":
                wrong.append(f"value {i} refused: {' '.join(words)}")
            else:
                outputs.append(bytes.fromhex(words[1][1:]))
        elif words[0] != "refused" or words[1] not in REFUSALS:
            wrong.append(f"value {i} not refused: {' '.join(words)}")
        else:
            message = " ".join(words[2:])
            wrong += [f"value {i}: {w!r} not said: {message}" for w in want if w not in message]
    if not wrong and v.outputs is not None and v.expect == "ok":
        raw = v.target in RAW and v.format == "hex"
        want = [bytes.fromhex(x.decode()) if raw else x for x in v.outputs]
        if outputs != want:
            wrong.append(f"gave {outputs}, expected {want}")
    return wrong


def check(results, surface, junit):
    got = {}
    with open(results, encoding="utf-8", errors="replace") as f:
        for line in f:
            words = line.split()
            if len(words) >= 4 and words[1].isdigit() and words[3] in ("ok", "refused"):
                got.setdefault((words[0], words[2]), {})[int(words[1])] = words[3:]
    suite = ET.Element("testsuite", name=f"bindings.guarantees.{surface}")
    failures = 0
    values, _ = cases.load("binding")
    for v in values:
        count = len(inputs(v))
        for call in operations(v):
            name = f"{v.id}[{call}]"
            case = ET.SubElement(suite, "testcase", name=name,
                                 classname=f"bindings.guarantees.{surface}")
            wrong = check_row(v, call, got.get((v.id, call), {}), count)
            if wrong:
                failures += 1
                ET.SubElement(case, "failure", message=f"{name} failed").text = "\n".join(wrong)
                print(f"FAILED {surface} {name}: " + "; ".join(wrong))
    suite.set("tests", str(len(suite)))
    suite.set("failures", str(failures))
    ET.ElementTree(suite).write(junit, encoding="utf-8", xml_declaration=True)
    print(f"{surface}: {len(suite) - failures} of {len(suite)} rows and calls agree")
    return 1 if failures else 0


def main(argv):
    if len(argv) == 2 and argv[1] == "calls":
        print_calls()
        return 0
    if len(argv) == 5 and argv[1] == "check":
        return check(argv[2], argv[3], argv[4])
    sys.exit(__doc__)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
