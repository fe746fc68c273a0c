"""The package as installed: by pip from the source folder, and by CMake with the library."""

from __future__ import annotations

import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

SOURCE = Path(__file__).resolve().parent.parent
CHECK = ("import qxencodecli as qx, qxencodecli._library as l; "
         "print(qx.__file__); print(qx.encode(qx.Method.BASE64, 's3cret')); "
         "print(l.library().path)")


def run(python: str, env: dict, cwd: Path) -> list:
    clean = {k: v for k, v in os.environ.items()
             if k not in ("PYTHONPATH", "QXENCODECLI_LIBRARY", "QXENCODECLI_STDCALL")}
    done = subprocess.run([python, "-c", CHECK], env={**clean, **env}, cwd=cwd,
                          capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    return done.stdout.splitlines()


def test_pip_install_into_a_virtual_environment(tmp_path):
    # A copy, so that the build leaves nothing in the source folder.
    project = tmp_path / "project"
    project.mkdir()
    for name in ("pyproject.toml", "README.md"):
        shutil.copy(SOURCE / name, project)
    shutil.copytree(SOURCE / "qxencodecli", project / "qxencodecli",
                    ignore=shutil.ignore_patterns("__pycache__", "*.so*", "_build_config.py"))
    venv = tmp_path / "venv"
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(venv)], check=True)
    python = str(venv / "bin" / "python")
    subprocess.run([python, "-m", "pip", "install", "-q", "--no-build-isolation", "--no-index",
                    str(project)], check=True)
    library = os.environ["QXENCODECLI_LIBRARY"]
    where, form, loaded = run(python, {"QXENCODECLI_LIBRARY": library}, tmp_path)
    assert where.startswith(str(venv)) and form == "czNjcmV0" and loaded == library


def test_cmake_install_puts_the_library_beside_the_package(tmp_path):
    prefix = os.environ.get("QX_PYTHON_CMAKE_PREFIX")
    if not prefix:
        pytest.fail("QX_PYTHON_CMAKE_PREFIX must name a prefix installed with "
                    "-DQXENCODE_INSTALL_PYTHON=ON")
    (package,) = Path(prefix).glob("lib*/python3*/*-packages/qxencodecli")
    where, form, loaded = run(sys.executable, {"PYTHONPATH": str(package.parent)}, tmp_path)
    assert where == str(package / "__init__.py") and form == "czNjcmV0"
    assert loaded == str(package / "libQXEncodeCli.so")
    assert "STDCALL = False" in (package / "_build_config.py").read_text()
