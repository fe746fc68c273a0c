"""The guarantee table (tests/guarantees/cases.toml) through the package: every row tagged
``python``, through each operation it applies to, as the package's own calls. A batch call
(``decode_many``, ``to_hs_many``, ``reencode_many``) reads a refusal as its own: it raises and
gives nothing back. A call of one value (``encode``, ``hs_form``, ``verify``, the passlib
handler) raises for exactly the values the row refuses. An ``ok`` row's words are a warning."""

from __future__ import annotations

import base64
import contextlib
import importlib.util
import resource
import warnings
from pathlib import Path
from typing import Any, Callable, Dict, List, Optional, Tuple

import pytest

import qxencodecli as qx

TABLE = Path(__file__).resolve().parents[2] / "tests" / "guarantees" / "cases.py"
_found = importlib.util.spec_from_file_location("guarantee_cases", TABLE)
assert _found is not None and _found.loader is not None
cases = importlib.util.module_from_spec(_found)
_found.loader.exec_module(cases)

METHODS = {"des": qx.Method.DES, "digest": qx.Method.DIGEST, "aes": qx.Method.AES,
           "base64": qx.Method.BASE64, "letters": qx.Method.LETTERS, "cbc": qx.Method.CBC}
RAW = ("des", "digest", "aes")
# What the package raises for a value or key it refuses, and for the library's refusals.
REFUSALS = (ValueError, TypeError, qx.QXError)
OPTIONS = {"lenient", "binary-plaintexts", "keep-going"}

VALUES, _ = cases.load("python")


def _from_format(form: Optional[str], fmt: str, value: bytes) -> bytes:
    """A raw form's bytes from the row's text of them; other values as they are."""
    if form not in RAW or fmt == "raw":
        return value
    return bytes.fromhex(value.decode()) if fmt == "hex" else base64.b64decode(value)


def _to_format(form: Optional[str], fmt: str, out: Any) -> bytes:
    if isinstance(out, str):
        return out.encode("ascii")
    if form not in RAW or fmt == "raw":
        return bytes(out)
    return out.hex().encode() if fmt == "hex" else base64.b64encode(out)


def made(form: str, key: Optional[bytes], password: bytes) -> Any:
    """A password in a form, made by the package itself."""
    if form == "hs":
        return qx.hs_form(password)
    return qx.encode(METHODS[form], password, key)


def values_read(v: Any) -> List[Any]:
    if v.stored_as():
        return [made(form, key, p) for form, key, _, passwords in v.stored_as() for p in passwords]
    if v.values:
        return [_from_format(v.source, v.format, x) for x in v.values]
    return v.passwords


# --- the package's call for each operation a row goes through ---------------------------

def _one_by_one(v: Any, op: str) -> Callable[[Any], Any]:
    key = v.key("to_key")
    if op == "hs --plain":
        return qx.hs_form
    call = {"encode": qx.encode, "encrypt": qx.encrypt, "encrypt-text": qx.encrypt_text}[op]
    return lambda value: call(METHODS[v.target], value, key)


def _batch(v: Any, op: str) -> Callable[[List[Any]], List[Any]]:
    m, key = METHODS[v.source], v.key("from_key")
    flags = {"lenient": "lenient" in v.options,
             "binary_plaintexts": "binary-plaintexts" in v.options}
    if op == "decrypt":
        return lambda values: qx.decode_many(m, values, key, **flags)
    if op == "hs":
        return lambda values: qx.to_hs_many(m, values, key, **flags)
    return lambda values: qx.reencode_many(m, METHODS[v.target], values, key, v.key("to_key"),
                                           **flags)


ONE_BY_ONE = {"encode": "encode", "encrypt": "encrypt", "encrypt-text": "encrypt_text",
              "hs --plain": "hs_form"}
BATCH = {"decrypt": "decode_many", "hs": "to_hs_many", "reencode": "reencode_many"}


def operations(v: Any) -> List[str]:
    """The operations of a row, named as the tool's commands are."""
    if v.op == "verify":
        if v.target == "argon2id":
            return ["passlib"]  # the upgrade context's Argon2 scheme
        return ["verify"] if v.target == "hs" else ["verify", "passlib"]
    if v.through is not None:
        return v.through
    if v.source is None:
        return ["hs --plain"] if v.target == "hs" else ["encode"]
    if v.target is None:
        return ["decrypt"]
    # The package's re-encoding into the Hs form is to_hs.
    return ["hs"] if v.target == "hs" else ["reencode"]


def call_name(op: str) -> str:
    return ONE_BY_ONE.get(op) or BATCH.get(op) or op


def params() -> List[Any]:
    return [pytest.param(v, op, id=f"{v.id}[{call_name(op)}]")
            for v in VALUES for op in operations(v)]


# --- outcomes ------------------------------------------------------------------------------

def refused(v: Any, call: Callable[..., Any], *args: Any) -> None:
    """call(*args) must raise a refusal that says the row's words."""
    with pytest.raises(REFUSALS) as error:
        call(*args)
    for words in v.words_for("python"):
        assert words in str(error.value), f"{words!r} not said: {error.value!r}"


def converted(v: Any, call: Callable[..., Any], *args: Any) -> Any:
    """call(*args), which must not raise; an ok row's words must be in a warning it gave."""
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        out = call(*args)
    said = [str(w.message) for w in caught]
    for words in v.words_for("python") if v.expect == "ok" else []:
        assert any(words in s for s in said), f"no warning says {words!r}: {said}"
    return out


def check_batch(v: Any, op: str, values: List[Any]) -> None:
    call = _batch(v, op)
    if v.expect != "ok":
        return refused(v, call, values)
    out = converted(v, call, values)
    assert len(out) == len(values)
    for given, got in zip(values, out):
        if not len(given):
            assert got == given, "an absent value was converted"
    if v.outputs is not None:
        assert [_to_format(v.target, v.format, x) for x in out] == v.outputs


def check_one_by_one(v: Any, op: str, values: List[Any]) -> None:
    call = _one_by_one(v, op)
    refused_here = v.refused_each(len(values))
    outputs = []
    for i, value in enumerate(values):
        if i in refused_here:
            refused(v, call, value)
        else:
            outputs.append(_to_format(v.target, v.format, converted(v, call, value)))
    if v.outputs is not None:
        assert outputs == v.outputs


def _stored(v: Any, stored_of: Optional[bytes], stored: Optional[str]) -> Any:
    if stored is not None:
        return stored
    return made(v.target, v.key("key"), stored_of or b"")


def _as_text(v: Any, stored: Any) -> str:
    """A stored value as a passlib handler reads it: raw forms in hex."""
    return stored.hex() if isinstance(stored, bytes) else stored


@contextlib.contextmanager
def address_space_within(extra_mib: int) -> Any:
    """The process may take at most ``extra_mib`` more of address space while inside: a check
    that trusts a stored string's cost fails to allocate it instead of taking the machine."""
    with open("/proc/self/status") as status:
        size_kib = next(int(line.split()[1]) for line in status if line.startswith("VmSize:"))
    soft, hard = resource.getrlimit(resource.RLIMIT_AS)
    resource.setrlimit(resource.RLIMIT_AS, ((size_kib << 10) + (extra_mib << 20), hard))
    try:
        yield
    finally:
        resource.setrlimit(resource.RLIMIT_AS, (soft, hard))


def check_verify(v: Any, op: str) -> None:
    key = v.key("key")
    if op == "passlib" and v.target == "argon2id":
        from qxencodecli.passlib import make_context
        context = make_context(qx.Method.BASE64)

        def check(password: bytes, stored: Any) -> bool:
            with address_space_within(1024):
                return bool(context.verify(password, stored))
    elif op == "passlib":
        from qxencodecli.passlib import make_handler
        handler = make_handler(f"qx_table_{v.target}", METHODS[v.target], key, register=False)
        check = lambda p, s: handler.verify(p, _as_text(v, s))  # noqa: E731
    elif v.target == "hs":
        check = qx.verify_hs
    else:
        check = lambda p, s: qx.verify(METHODS[v.target], p, s, key)  # noqa: E731
    for i, (password, stored_of, stored, match) in enumerate(v.pairs()):
        value = _stored(v, stored_of, stored)
        if i in v.refused:
            refused(v, check, password, value)
        else:
            # An empty stored value is absent: never a match.
            assert check(password, value) is (match and value != ""), f"pair {i}"


@pytest.mark.parametrize("v,op", params())
def test_guarantee(v: Any, op: str) -> None:
    assert v.options <= OPTIONS and not v.first_like_later and v.key("hs_key") is None, \
        "the row asks for what the package does not have: drop its python tag"
    if v.op == "verify":
        check_verify(v, op)
    elif op in BATCH:
        check_batch(v, op, values_read(v))
    else:
        check_one_by_one(v, op, values_read(v))
