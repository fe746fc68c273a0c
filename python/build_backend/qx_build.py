"""setuptools' build backend, run in a copy of the project: setuptools writes build/ and an
egg-info folder beside pyproject.toml, and the source folder is to keep nothing of a build.
Editable installs, which point into the source folder, are built where they are.

The version is the repository's VERSION file (beside this folder's parent, or in the project
itself where CMake or an sdist put it), copied into the package, where ``__version__`` reads it."""

from __future__ import annotations

import os
import shutil
import tempfile
from typing import Any, Callable

from setuptools import build_meta as _setuptools

# Not part of the package; the sdist is the package and its metadata.
_LEFT_OUT = shutil.ignore_patterns("__pycache__", "build", "dist", "*.egg-info", "tests",
                                   "examples", "bench")


def _stamp_version(project: str, source: str) -> None:
    for candidate in (os.path.join(source, "VERSION"), os.path.join(source, "..", "VERSION")):
        if os.path.isfile(candidate):
            shutil.copyfile(candidate, os.path.join(project, "qxencodecli", "VERSION"))
            return
    raise FileNotFoundError(f"no VERSION file in {source} or its parent")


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
            _stamp_version(copy, source)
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


def _in_place(hook: Callable[..., Any]) -> Callable[..., Any]:
    def run(*args: Any, **kwargs: Any) -> Any:
        _stamp_version(os.getcwd(), os.getcwd())
        return hook(*args, **kwargs)
    return run


get_requires_for_build_editable = _in_place(_setuptools.get_requires_for_build_editable)
prepare_metadata_for_build_editable = _in_place(_setuptools.prepare_metadata_for_build_editable)
build_editable = _in_place(_setuptools.build_editable)
