import os

import pytest


def pytest_addoption(parser):
    parser.addoption("--qxencode", required=True, help="the qxencode binary to run the table against")
    parser.addoption("--test-hooks", default="OFF",
                     help="ON for a test build, which carries the crash tests' hook")
    parser.addoption("--junit-name", default="",
                     help="with QX_JUNIT_DIR set, the report goes there as guarantees-NAME.xml")
    parser.addoption("--databases", action="store_true",
                     help="run the rows of the database servers (test_database.py), which the "
                          "database stage starts")


def pytest_ignore_collect(collection_path, config):
    # The servers are the database stage's: elsewhere their rows are not collected.
    return collection_path.name == "test_database.py" and not config.getoption("--databases")


def pytest_configure(config):
    name = config.getoption("--junit-name")
    folder = os.environ.get("QX_JUNIT_DIR")
    if name and folder and not config.option.xmlpath:
        config.option.xmlpath = os.path.join(folder, "guarantees-%s.xml" % name)


@pytest.fixture(scope="session")
def qx(request):
    return os.path.abspath(request.config.getoption("--qxencode"))


@pytest.fixture(scope="session")
def test_hooks(request):
    return request.config.getoption("--test-hooks").upper() in ("ON", "1", "YES", "TRUE")
