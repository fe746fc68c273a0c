"""setuptools' build backend, run in a copy of the project: setuptools writes build/ and an
egg-info folder beside pyproject.toml, and the source folder is to keep nothing of a build.
Editable installs, which point into the source folder, are built where they are."""

from __future__ import annotations

import os
import shutil
import tempfile
from typing import Any, Callable

from setuptools import build_meta as _setuptools

# Not part of the package; the sdist is the package and its metadata.
_LEFT_OUT = shutil.ignore_patterns("__pycache__", "build", "dist", "*.egg-info", "tests",
                                   "examples", "bench")


def _in_copy(hook: Callable[..., Any]) -> Callable[..., Any]:
    def run(*args: Any, **kwargs: Any) -> Any:
        # The folders pip names are taken before leaving the source folder.
        args = tuple(os.path.abspath(a) if isinstance(a, str) else a for a in args)
        if isinstance(kwargs.get("metadata_directory"), str):
            kwargs["metadata_directory"] = os.path.abspath(kwargs["metadata_directory"])
        source = os.getcwd()
        with tempfile.TemporaryDirectory(prefix="qxencodecli-build-") as scratch:
            copy = os.path.join(scratch, "project")
            shutil.copytree(source, copy, ignore=_LEFT_OUT)
            os.chdir(copy)
            try:
                return hook(*args, **kwargs)
            finally:
                os.chdir(source)
    return run


get_requires_for_build_wheel = _in_copy(_setuptools.get_requires_for_build_wheel)
get_requires_for_build_sdist = _in_copy(_setuptools.get_requires_for_build_sdist)
prepare_metadata_for_build_wheel = _in_copy(_setuptools.prepare_metadata_for_build_wheel)
build_wheel = _in_copy(_setuptools.build_wheel)
build_sdist = _in_copy(_setuptools.build_sdist)
get_requires_for_build_editable = _setuptools.get_requires_for_build_editable
prepare_metadata_for_build_editable = _setuptools.prepare_metadata_for_build_editable
build_editable = _setuptools.build_editable
