import os

import pytest


def pytest_addoption(parser):
    parser.addoption("--qxencode", required=True, help="the qxencode binary to run the table against")
    parser.addoption("--test-hooks", default="OFF",
                     help="ON for a test build, which carries the crash tests' hook")
    parser.addoption("--junit-name", default="",
                     help="with QX_JUNIT_DIR set, the report goes there as guarantees-NAME.xml")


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
