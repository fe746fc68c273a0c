"""The guarantee table on the qxencode tool: every value row through each
command it applies to (and through migrate on SQLite where the row names
that surface), every command row as written.

    python3 -m pytest tests/guarantees --qxencode build/tools/qxencode
"""

import pytest

import cases
import probes
import stores
from tool_run import csv_of, is_sanitized, rows_of, run

VALUES, COMMANDS = cases.load("tool")
SQLITE_VALUES, _ = cases.load("sqlite")

# Argon2id at the least cost, so that rows stay fast.
ARGON2_SMALL = ["--argon2-memory", "64", "--argon2-time", "1"]


def commands_of(v):
    """The tool's commands a value row applies to."""
    if v.through is not None:
        return v.through
    if v.op == "verify":
        return ["verify"]
    if v.source is None:
        return ["hs --plain"] if v.target == "hs" else ["encode"]
    if v.target is None:
        return ["decrypt"]
    return (["hs"] if v.target == "hs" else []) + ["reencode"]


def value_params():
    params = [pytest.param(v, c, id="%s[%s]" % (v.id, c)) for v in VALUES for c in commands_of(v)]
    params += [pytest.param(v, "migrate", id="%s[migrate-sqlite]" % v.id) for v in SQLITE_VALUES]
    return params


class Keys:
    """Key files for a row: any byte may be in a key."""

    def __init__(self, tmp, v):
        self.options = {}
        for name, option in (("from_key", "--key-file"), ("to_key", "--to-key-file"),
                             ("key", "--key-file"), ("hs_key", "--hs-key-file")):
            key = v.key(name)
            if key is not None:
                path = tmp / (name + ".key")
                path.write_bytes(key)
                self.options[name] = [option, str(path)]

    def get(self, name, option=None):
        o = self.options.get(name, [])
        return [option, o[1]] if o and option else o


def made(qx, tmp, form, key, fmt, passwords):
    """The passwords in a form, made by the tool itself (encode, hs --plain,
    reencode into argon2id)."""
    args = [qx]
    if form == "hs":
        args += ["hs", "--plain"]
    elif form == "argon2id":
        args += ["reencode", "--from", "base64", "--to", "argon2id"] + ARGON2_SMALL
        passwords = [run([qx, "encode", "-m", "base64"], p + b"\n").out.rstrip(b"\n") for p in passwords]
    else:
        args += ["encode", "-m", form, "--format", fmt]
    if key is not None:
        (tmp / "store.key").write_bytes(key)
        args += ["--key-file", str(tmp / "store.key")]
    r = run(args + ["--csv", "-c", "1"], csv_of([[p] for p in passwords]))
    assert r.status == 0, "making the stored values: %r" % r
    return [row[0] for row in rows_of(r.out)]


def values_read(qx, tmp, v):
    if v.values:
        return v.values
    if v.stored_as():
        return [x for form, key, fmt, passwords in v.stored_as()
                for x in made(qx, tmp, form, key, fmt, passwords)]
    return v.passwords


def convert_args(qx, v, command, keys):
    name, *rest = command.split()
    args = [qx, name] + rest
    if name in ("encode", "encrypt", "encrypt-text"):
        args += ["-m", v.target] + keys.get("to_key", "--key-file")
    elif name in ("decrypt", "decrypt-text", "hs"):
        if "--plain" not in rest:
            args += ["-m", v.source] + keys.get("from_key")
        args += keys.get("hs_key")
    else:
        args += ["--from", v.source, "--to", v.target] + keys.get("from_key") + keys.get("to_key")
        args += keys.get("hs_key")
        if v.target == "argon2id":
            args += ARGON2_SMALL
    if name not in ("encrypt-text", "decrypt-text") and "--plain" not in rest:
        args += ["--format", v.format]
    flags = {"lenient": "--lenient", "binary-plaintexts": "--binary-plaintexts",
             "keep-going": "--keep-going"}
    args += [flags[o] for o in sorted(v.options) if o in flags]
    return args


def expected_status(v, command):
    tool = v.surface("tool")
    if v.op == "verify" and "status" not in tool:
        # 0 when every pair matched but the absent ones.
        return 1 if any(o in ("refused", False) for o in verify_outcomes(v).values()) else 0
    if command == "migrate" and "migrate_status" in tool:
        return tool["migrate_status"]
    if "status" in tool:
        return tool["status"]
    if v.expect == "ok":
        return 0
    return 2 if v.expect == "refused" and "keep-going" in v.options else 1


def check_words(v, r):
    for w in v.words_for("tool"):
        assert w in r.text(), "%r not said: %r" % (w, r)


@pytest.mark.parametrize("v,command", value_params())
def test_value(qx, tmp_path, v, command):
    keys = Keys(tmp_path, v)
    if v.op == "verify":
        return check_verify(qx, tmp_path, v, keys)
    values = values_read(qx, tmp_path, v)
    if command == "migrate":
        return check_migrate(qx, tmp_path, v, keys, values)
    args = convert_args(qx, v, command, keys) + ["--csv", "-c", "1"]
    r = run(args, csv_of([[x] for x in values]))
    assert r.status == expected_status(v, command), r
    check_words(v, r)
    outputs = [row[0] if row else b"" for row in rows_of(r.out)]
    if v.expect == "stopped":
        assert r.out == b"", "written although the run stopped: %r" % r
        return
    if v.expect == "refused" and "keep-going" in v.options:
        assert len(outputs) == len(values), r
        for i in v.refused:
            assert outputs[i] == b"", "value %d not refused: %r" % (i, r)
    elif v.expect == "refused" and v.refused:
        # The run stops at the first value refused; the rows before it are written.
        assert len(outputs) == min(v.refused), r
    if v.expect == "ok":
        assert len(outputs) == len(values), r
        for i, x in enumerate(values):
            if not x:
                assert outputs[i] == b"", "absent value %d became %r" % (i, outputs[i])
    if v.outputs is not None:
        assert outputs == v.outputs, r
    if v.first_like_later:
        # The first value converts as it does further on.
        again = run(args, csv_of([[x] for x in [values[-1]] + values]))
        later = [row[0] for row in rows_of(again.out)][1:]
        assert outputs == later, "first %r, later %r" % (outputs, later)


def verify_outcomes(v):
    """What verify must say of each pair, by its index: refused, True (matched),
    False (did not match), or None (absent: an empty stored value)."""
    out = {}
    for i, (password, stored_of, stored, match) in enumerate(v.pairs()):
        out[i] = "refused" if i in v.refused else None if stored == "" else match
    return out


def check_verify(qx, tmp, v, keys):
    table = []
    for password, stored_of, stored, _ in v.pairs():
        if stored is None:
            key = v.key("key")
            stored = made(qx, tmp, v.target, key, v.format, [stored_of])[0]
        else:
            stored = stored.encode()
        table.append([password, stored])
    args = [qx, "verify", "-m", v.target, "--csv", "--password-column", "1", "--stored-column",
            "2", "--format", v.format] + keys.get("key") + keys.get("hs_key")
    args += v.surface("tool").get("args", [])
    tool = v.surface("tool")
    limit = None if is_sanitized(qx) else tool.get("rlimit_as_mib")
    r = run(args, csv_of(table), timeout=tool.get("timeout", 60), rlimit_as_mib=limit)
    assert r.status == expected_status(v, "verify"), r
    check_words(v, r)
    outcomes = verify_outcomes(v)
    for i, outcome in outcomes.items():
        named = b"row %d " % (i + 1) in r.out
        assert named == (outcome in ("refused", False)), "row %d: %r" % (i + 1, r)
    found = list(outcomes.values())
    summary = "%d matched, %d did not match, %d absent" % (
        found.count(True), len(found) - found.count(True) - found.count(None), found.count(None))
    assert summary in r.text(), "%r not said: %r" % (summary, r)


def check_migrate(qx, tmp, v, keys, values, store=None):
    """The row as `qxencode migrate` of a table of its values, in SQLite or
    in another store of stores.py; the values written are read back."""
    store = store or stores.Sqlite(tmp, "store")
    raw = v.format == "raw"
    store.create(values, raw)
    try:
        args = [qx, "migrate", "--db", store.url, "--table", "t", "--column", "pw", "--from",
                v.source, "--to", v.target, "--format", v.format, "--no-progress"]
        args += keys.get("from_key") + keys.get("to_key") + keys.get("hs_key")
        if v.target == "argon2id":
            args += ARGON2_SMALL
        flags = {"lenient": "--lenient", "binary-plaintexts": "--binary-plaintexts",
                 "keep-going": "--keep-going"}
        args += [flags[o] for o in sorted(v.options) if o in flags]
        r = run(args)
        assert r.status == expected_status(v, "migrate"), r
        check_words(v, r)
        now = store.values()
        # A refusal without --keep-going rolls its batch back, as a stop does.
        if v.expect == "stopped" or (v.expect == "refused" and "keep-going" not in v.options
                                     and v.refused):
            assert now == values, "values changed although the run stopped: %r" % r
        for i in v.refused:
            assert now[i] == values[i], "refused value %d changed: %r" % (i, r)
        if v.expect == "ok" and v.target != "argon2id":
            # What the tool's own reencode writes (tested above), where not given.
            want = v.outputs if v.outputs is not None else reencoded(qx, v, keys, values)
            assert now == want, r
    finally:
        store.drop()


def reencoded(qx, v, keys, values):
    r = run(convert_args(qx, v, "reencode", keys) + ["--csv", "-c", "1"], csv_of([[x] for x in values]))
    assert r.status == 0, "reencode of the row's values: %r" % r
    return [row[0] if row else b"" for row in rows_of(r.out)]


@pytest.mark.parametrize("row", [pytest.param(c, id=c.id) for c in COMMANDS])
def test_command(qx, test_hooks, tmp_path, row):
    probe = row.get("probe")
    if probe is not None:
        return probes.check(probe, qx, test_hooks, tmp_path, row)
    for n, args in enumerate(row.runs):
        probes.run_command(qx, tmp_path / str(n), row, args, is_sanitized(qx))
