"""The guarantees the qxencode tool makes, made by the package: cases as data (guarantees.jsonl),
each a command line of the tool, its input and the outcome, run through the package's calls.

A case's input is a list of values: a string (raw forms in hex), a pair [password, stored] for
verify, or a template: {"encode": [method, key, text]}, {"hs": text}, {"lower": template},
and {"each": N, "encode": [...]} for N values whose text has "{}" replaced by 0 to N - 1.
Its outcome is {"output": [...]}, {"count": N} (that many values, none refused),
{"refused": words} or {"warning": words}.
"""

from __future__ import annotations

import json
import shlex
import warnings
from pathlib import Path
from typing import Any, Callable, Dict, List, Tuple

import pytest

import qxencodecli as qx

HERE = Path(__file__).resolve().parent
KEYS: Dict[str, Any] = {
    "K_DES": b"d3s-key!", "K_AES": "a key for AES, 32 bytes long....", "K_LETTERS": "Letters07",
    "K_CBC": "short cbc key", "WRONG": b"not the key", "OTHER": b"another key",
    "LONG_DES": b"123456789", "LONG_LETTERS": "Letters0123456",
}
METHODS = {m.name.lower(): m for m in qx.Method}
FLAGS = ("--lenient", "--binary-plaintexts", "--plain")


def load(path: Path) -> List[Dict[str, Any]]:
    return [json.loads(line) for line in path.read_text().splitlines() if line.strip()]


def options(command: str) -> Tuple[str, Dict[str, Any]]:
    """The subcommand and its options; the tool's short names are its long ones here."""
    words = shlex.split(command)
    found: Dict[str, Any] = {}
    i = 1
    while i < len(words):
        word = words[i]
        if word in FLAGS:
            found[word] = True
            i += 1
        else:
            found[word] = words[i + 1]
            i += 2
    return words[0], found


def method_of(opts: Dict[str, Any], option: str) -> qx.Method:
    return METHODS[opts[option]]


def key_of(opts: Dict[str, Any], option: str) -> Any:
    return KEYS[opts[option]] if option in opts else None


def stored_arg(method: qx.Method, value: Any) -> Any:
    """A stored value as the package takes it: raw forms as bytes (the table holds hex)."""
    if method in (qx.Method.DES, qx.Method.DIGEST, qx.Method.AES) and isinstance(value, str):
        return bytes.fromhex(value)
    return value


def expand(item: Any) -> List[Any]:
    if isinstance(item, list):
        return [[v for part in item for v in expand(part)]]
    if isinstance(item, str):
        return [item]
    if "each" in item:
        method, key, text = item["encode"]
        return [v for i in range(item["each"])
                for v in expand({"encode": [method, key, text.replace("{}", str(i))]})]
    if "encode" in item:
        method, key, text = item["encode"]
        return [qx.encode(METHODS[method], text, KEYS[key])]
    if "hs" in item:
        return [qx.hs_form(item["hs"])]
    if "lower" in item:
        return [v.lower() for v in expand(item["lower"])]
    raise ValueError(f"unknown input template {item}")


def run_encode(opts: Dict[str, Any], values: List[Any]) -> List[Any]:
    m = method_of(opts, "--method")
    return [qx.encode(m, v, key_of(opts, "--key-env")) for v in values]


def run_decrypt(opts: Dict[str, Any], values: List[Any]) -> List[Any]:
    m = method_of(opts, "--method")
    return qx.decode_many(m, [stored_arg(m, v) for v in values], key_of(opts, "--key-env"),
                          lenient="--lenient" in opts,
                          binary_plaintexts="--binary-plaintexts" in opts)


def run_reencode(opts: Dict[str, Any], values: List[Any]) -> List[Any]:
    source, target = method_of(opts, "--from"), method_of(opts, "--to")
    return qx.reencode_many(source, target, [stored_arg(source, v) for v in values],
                            key_of(opts, "--key-env"), key_of(opts, "--to-key-env"),
                            lenient="--lenient" in opts,
                            binary_plaintexts="--binary-plaintexts" in opts)


def run_hs(opts: Dict[str, Any], values: List[Any]) -> List[Any]:
    if "--plain" in opts:
        return [qx.hs_form(v) for v in values]
    m = method_of(opts, "--method")
    return qx.to_hs_many(m, [stored_arg(m, v) for v in values], key_of(opts, "--key-env"),
                         lenient="--lenient" in opts,
                         binary_plaintexts="--binary-plaintexts" in opts)


def run_verify(opts: Dict[str, Any], values: List[Any]) -> List[Any]:
    if opts["--method"] == "hs":
        check: Callable[[Any, Any], bool] = qx.verify_hs
    else:
        m = method_of(opts, "--method")
        key = key_of(opts, "--key-env")

        def check(password: Any, stored: Any) -> bool:
            return qx.verify(m, password, stored_arg(m, stored), key)
    return ["match" if check(password, stored) else "no match" for password, stored in values]


COMMANDS = {"encode": run_encode, "decrypt": run_decrypt, "reencode": run_reencode,
            "hs": run_hs, "verify": run_verify}


def outcome_of(case: Dict[str, Any]) -> Dict[str, Any]:
    """What the package does with the case: its output or its refusal, and its warnings."""
    command, opts = options(case["command"])
    values = [v for item in case["input"] for v in expand(item)]
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        try:
            found: Dict[str, Any] = {"output": COMMANDS[command](opts, values)}
        except (ValueError, qx.QXError) as error:
            found = {"refused": str(error)}
    found["warnings"] = [str(w.message) for w in caught]
    return found


CASES = load(HERE / "guarantees.jsonl")


@pytest.mark.parametrize("case", CASES, ids=[c["case"] for c in CASES])
def test_guarantee(case):
    found = outcome_of(case)
    expected = case["outcome"]
    if "refused" in expected:
        assert expected["refused"] in found.get("refused", ""), found
        return
    assert "refused" not in found, found["refused"]
    if "output" in expected:
        assert found["output"] == expected["output"]
    if "count" in expected:
        assert len(found["output"]) == expected["count"]
    if "warning" in expected:
        assert any(expected["warning"] in w for w in found["warnings"]), found["warnings"]
