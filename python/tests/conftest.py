"""Shared fixtures: the qxencode tool as a second consumer of the library, and seeded values.
Plain helpers, which tests import, are in helpers.py."""

from __future__ import annotations

import os
import random
import subprocess
from pathlib import Path
from typing import Iterable, List, Sequence

import pytest

import qxencodecli as qx


@pytest.fixture
def rng() -> random.Random:
    return random.Random(18)


class Tool:
    """Runs the qxencode tool, one value per line, keys from files."""

    def __init__(self, path: str, folder: Path) -> None:
        self.path = path
        self.folder = folder
        self.count = 0

    def _key_file(self, key) -> str:
        self.count += 1
        path = self.folder / f"key{self.count}"
        path.write_bytes(key.encode() if isinstance(key, str) else key)
        return str(path)

    def run(self, args: Sequence[str], lines: Iterable[bytes], keys: Sequence[tuple] = (),
            check: bool = True) -> List[bytes]:
        command = [self.path, *args, "--no-progress"]
        for option, key in keys:
            if key is qx.DEFAULT_KEY:
                # The tool takes the built-in key only by name: --default-key, --to-default-key.
                command.append(option.replace("key-file", "default-key"))
            elif key is not None:
                command += [option, self._key_file(key)]
        data = b"".join(line + b"\n" for line in lines)
        done = subprocess.run(command, input=data, capture_output=True)
        if check and done.returncode != 0:
            raise AssertionError(f"{command}: {done.stderr.decode(errors='replace')}")
        self.stderr = done.stderr.decode(errors="replace")
        self.returncode = done.returncode
        out = done.stdout
        return out.split(b"\n")[:-1] if out else []


@pytest.fixture(scope="session")
def tool(tmp_path_factory) -> Tool:
    path = os.environ.get("QXENCODE_TOOL")
    if not path or not os.access(path, os.X_OK):
        pytest.fail("QXENCODE_TOOL must name the built qxencode tool "
                    "(cmake -DQXENCODE_BUILD_TOOLS=ON, target qxencode)")
    return Tool(path, tmp_path_factory.mktemp("keys"))
