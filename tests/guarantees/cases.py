"""The guarantee table (cases.toml), read for any surface that runs it.

Each surface (the qxencode tool, the Python package, a database migration,
a binding) imports this module, keeps the rows whose `surfaces` name it, and
turns each into its own calls; what a row expects is the same for all of
them. See README.md for the fields.
"""

import pathlib
import tomllib

HERE = pathlib.Path(__file__).resolve().parent
TABLE = HERE / "cases.toml"


def _bytes_list(row, name):
    """A list of values: `name` as text (UTF-8), or `name_hex` as bytes."""
    if name + "_hex" in row:
        return [bytes.fromhex(v) for v in row[name + "_hex"]]
    if "generate" in row and name == row["generate"].get("into", "passwords"):
        g = row["generate"]
        return [g["pattern"].format(i).encode() for i in range(1, g["count"] + 1)]
    return [v.encode() for v in row.get(name, [])]


class Value:
    """A `[[value]]` row: what a form, or the conversion path, guarantees."""

    def __init__(self, row):
        self.row = row
        self.id = row["id"]
        self.op = row["op"]  # convert | verify
        self.source = row.get("from")  # None: plaintexts are read
        self.target = row.get("to")  # None: plaintexts are written
        self.format = row.get("format", "hex")
        self.options = set(row.get("options", []))
        self.passwords = _bytes_list(row, "passwords")
        self.values = _bytes_list(row, "values")
        self.expect = row["expect"]  # ok | refused | stopped
        self.words = row.get("words", [])
        self.outputs = _bytes_list(row, "outputs") if ("outputs" in row or "outputs_hex" in row) else None
        self.refused = row.get("refused", [])  # indices of the values refused
        self.first_like_later = row.get("first_like_later", False)
        self.through = row.get("through")  # None: the operations the row's forms imply

    def key(self, name):
        """A key as bytes: `name` as text, `name_hex` as bytes; None when absent."""
        if name + "_hex" in self.row:
            return bytes.fromhex(self.row[name + "_hex"])
        return self.row[name].encode() if name in self.row else None

    def words_for(self, surface):
        """What the surface's message must say: the shared words and its own."""
        return self.words + self.surface(surface).get("words", [])

    def stored_as(self):
        """The values read are the passwords in a form the surface makes itself:
        (form, key as bytes or None, format, passwords) for each run of them,
        in order; empty when the values are given as they are."""
        given = self.row.get("stored_as")
        if given is None:
            return []
        segments = given if isinstance(given, list) else [dict(given, count=len(self.passwords))]
        out, start = [], 0
        for s in segments:
            key = s["key"].encode() if "key" in s else None
            out.append((s["form"], key, s.get("format", self.format),
                        self.passwords[start:start + s["count"]]))
            start += s["count"]
        if start != len(self.passwords):
            raise ValueError("%s: stored_as counts %d passwords of %d" % (self.id, start, len(self.passwords)))
        return out

    def refused_each(self, count):
        """For a surface that converts one value a call: the indices of the
        values it must refuse (every one of a stopped row that names none)."""
        if self.refused:
            return set(self.refused)
        if self.expect == "stopped":
            return set(range(count))
        if self.expect == "refused":
            raise ValueError("%s: a refused row without indices is judged on a whole run" % self.id)
        return set()

    def pairs(self):
        """verify: (password, the password whose form is stored or None, the
        stored value as given or None, whether it matches) for each pair."""
        out = []
        for p in self.row.get("pairs", []):
            pw = bytes.fromhex(p["password_hex"]) if "password_hex" in p else p["password"].encode()
            of = p.get("stored_of")
            out.append((pw, of.encode() if of is not None else None, p.get("stored"),
                        p.get("match", True)))
        return out

    def surface(self, name):
        """The row's settings for one surface (e.g. the tool's exit status)."""
        return self.row.get(name, {})


class Command:
    """A `[[command]]` row: a command line of the tool and its outcome."""

    def __init__(self, row):
        self.row = row
        self.id = row["id"]
        self.runs = [row.get("args", [])] + row.get("same_for", [])

    def get(self, name, default=None):
        return self.row.get(name, default)


def load(surface, table=TABLE):
    """The rows of the table that apply to surface, values and commands."""
    with open(table, "rb") as f:
        data = tomllib.load(f)
    values = [Value(r) for r in data.get("value", []) if surface in r["surfaces"]]
    commands = [Command(r) for r in data.get("command", []) if surface in r["surfaces"]]
    return values, commands
