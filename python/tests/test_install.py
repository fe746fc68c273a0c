"""The package as installed: by pip from the source folder, which keeps nothing of the build, and
by CMake through pip, with the library beside it; and ``python -m qxencodecli self-test``."""

from __future__ import annotations

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

import qxencodecli as qx

SOURCE = Path(__file__).resolve().parent.parent
CHECK = ("import importlib.metadata as m, qxencodecli as qx, qxencodecli._library as l; "
         "print(qx.__file__); print(m.version('qxencodecli')); "
         "print(qx.encode(qx.Method.BASE64, 's3cret')); print(l.library().path)")


def clean_env(**extra: str) -> dict:
    env = {k: v for k, v in os.environ.items()
           if k not in ("PYTHONPATH", "QXENCODECLI_LIBRARY", "QXENCODECLI_STDCALL")}
    return {**env, "PIP_ROOT_USER_ACTION": "ignore", **extra}


def run(python: str, args: list, env: dict, cwd: Path) -> subprocess.CompletedProcess:
    return subprocess.run([python, *args], env=env, cwd=cwd, capture_output=True, text=True)


def listing(folder: Path) -> list:
    return sorted(str(p.relative_to(folder)) for p in folder.rglob("*")
                  if "__pycache__" not in p.parts)


def test_pip_install_keeps_the_source_folder_as_it_was(tmp_path):
    before = listing(SOURCE)
    venv = tmp_path / "venv"
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(venv)], check=True)
    python = str(venv / "bin" / "python")
    done = run(python, ["-m", "pip", "install", "-q", "--no-build-isolation", "--no-index",
                        str(SOURCE)], clean_env(), tmp_path)
    assert done.returncode == 0, done.stderr
    assert listing(SOURCE) == before
    library = os.environ["QXENCODECLI_LIBRARY"]
    done = run(python, ["-c", CHECK], clean_env(QXENCODECLI_LIBRARY=library), tmp_path)
    assert done.returncode == 0, done.stderr
    where, version, form, loaded = done.stdout.splitlines()
    assert where.startswith(str(venv)) and version == qx.__version__
    assert form == "czNjcmV0" and loaded == library


@pytest.fixture(scope="module")
def cmake_package():
    prefix = os.environ.get("QX_PYTHON_CMAKE_PREFIX")
    if not prefix:
        pytest.fail("QX_PYTHON_CMAKE_PREFIX must name a prefix installed with "
                    "-DQXENCODE_INSTALL_PYTHON=ON")
    (package,) = Path(prefix).glob("lib*/python3*/*-packages/qxencodecli")
    return package


def test_cmake_install_goes_through_pip(cmake_package, tmp_path):
    folder = cmake_package.parent
    done = run(sys.executable, ["-c", CHECK], clean_env(PYTHONPATH=str(folder)), tmp_path)
    assert done.returncode == 0, done.stderr
    where, version, form, loaded = done.stdout.splitlines()
    assert where == str(cmake_package / "__init__.py") and version == qx.__version__
    assert form == "czNjcmV0" and loaded == str(cmake_package / "libQXEncodeCli.so")
    assert "STDCALL = False" in (cmake_package / "_build_config.py").read_text()
    # pip knows every file it put there, and takes them all away again.
    copy = tmp_path / "site"
    shutil.copytree(folder, copy, symlinks=True)
    done = run(sys.executable, ["-m", "pip", "uninstall", "-y", "--break-system-packages",
                                "qxencodecli"], clean_env(PYTHONPATH=str(copy)), tmp_path)
    assert done.returncode == 0, done.stderr
    assert listing(copy) == []


def self_test(env: dict, cwd: Path) -> subprocess.CompletedProcess:
    return run(sys.executable, ["-m", "qxencodecli", "self-test"], env, cwd)


def test_self_test_shows_the_library_and_its_settings(cmake_package, tmp_path):
    library = os.environ["QXENCODECLI_LIBRARY"]
    done = self_test(clean_env(PYTHONPATH=str(SOURCE), QXENCODECLI_LIBRARY=library), tmp_path)
    assert done.returncode == 0, done.stderr
    assert f"library: {library} (QXENCODECLI_LIBRARY)" in done.stdout
    assert "calling convention: cdecl" in done.stdout
    fingerprint = re.search(r"settings fingerprint: ([0-9a-f]{16})\n", done.stdout).group(1)
    assert fingerprint == qx.settings_fingerprint()
    beside = self_test(clean_env(PYTHONPATH=str(cmake_package.parent)), tmp_path)
    assert f"library: {cmake_package / 'libQXEncodeCli.so'} (beside the package)" in beside.stdout
    assert f"settings fingerprint: {fingerprint}" in beside.stdout
    alternate = os.environ.get("QX_ALTERNATE_LIBRARY")
    if not alternate:
        pytest.fail("QX_ALTERNATE_LIBRARY must name a library built with other settings")
    other = self_test(clean_env(PYTHONPATH=str(SOURCE), QXENCODECLI_LIBRARY=alternate), tmp_path)
    assert other.returncode == 0 and "settings fingerprint: " in other.stdout
    assert fingerprint not in other.stdout
    missing = self_test(clean_env(PYTHONPATH=str(SOURCE),
                                  QXENCODECLI_LIBRARY=str(tmp_path / "missing.so")), tmp_path)
    assert missing.returncode == 1
    assert "QXENCODECLI_LIBRARY names a file that does not load" in missing.stderr
    assert "Set QXENCODECLI_LIBRARY" not in missing.stderr
