"""The Dask example: row for row the direct calls on a LocalCluster of 2 worker processes,
nothing written under a wrong key or at a refused value, and every worker of a real cluster
checked before any task."""

from __future__ import annotations

import csv
import json
import os
import random
import re
import subprocess
import sys
import time
from pathlib import Path

import pytest

import qxencodecli as qx
from qxencodecli import _library

EXAMPLES = Path(__file__).resolve().parent.parent / "examples"
sys.path.insert(0, str(EXAMPLES))

import migrate_with_dask as example  # noqa: E402

M = qx.Method
OLD, NEW, HS_PAIR = b"old aes key", b"new cbc key", "89abcdef:1234"


def write_tls(security, folder: Path) -> list:
    """The client's TLS options, with the run's certificate written to files only we read."""
    files = []
    for name, pem in (("ca.pem", security.tls_ca_file), ("cert.pem", security.tls_client_cert),
                      ("key.pem", security.tls_client_key)):
        path = folder / name
        path.touch(mode=0o600)
        path.write_text(pem)
        files.append(str(path))
    return ["--tls-ca-file", files[0], "--tls-cert", files[1], "--tls-key", files[2]]


@pytest.fixture(scope="module")
def cluster(tmp_path_factory):
    os.environ["QX_TEST_OLD"], os.environ["QX_TEST_NEW"] = OLD.decode(), NEW.decode()
    os.environ["QX_TEST_HS"], os.environ["QX_TEST_WRONG"] = HS_PAIR, "not the old key"
    local, client = example.start_local_cluster(2)
    assert len(client.scheduler_info()["workers"]) == 2
    tls = write_tls(client.security, tmp_path_factory.mktemp("tls"))
    yield local, ["--scheduler", local.scheduler_address, *tls]
    client.close()
    local.close()


@pytest.fixture(scope="module")
def store(tmp_path_factory):
    """Three CSV files (three partitions) of aes values in hex, with awkward neighbours."""
    folder = tmp_path_factory.mktemp("store")
    rng = random.Random(5)
    rows = []
    for part in range(3):
        with open(folder / f"users-{part}.csv", "w", newline="") as f:
            out = csv.writer(f)
            out.writerow(["id", "note", "password"])
            for i in range(40):
                plain = "".join(rng.choice("abcXYZ019äß€") for _ in range(rng.randrange(1, 20)))
                stored = "" if i % 13 == 5 else qx.encode(M.AES, plain, OLD).hex()
                row = [f"{part}-{i}", 'a, "quoted"\nnote' if i % 7 == 0 else "plain", stored]
                out.writerow(row)
                rows.append(row)
    return folder, rows


def read_output(folder: Path) -> list:
    rows = []
    for name in sorted(os.listdir(folder)):
        with open(folder / name, newline="") as f:
            rows += list(csv.reader(f))[1:]
    return rows


def test_reencode_column_on_the_cluster(cluster, store, tmp_path):
    folder, rows = store
    assert example.main([str(folder / "users-*.csv"), str(tmp_path), "--column", "password",
                         "--from", "aes", "--to", "cbc", "--from-key-env", "QX_TEST_OLD",
                         "--to-key-env", "QX_TEST_NEW", *cluster[1]]) == 0
    assert len(os.listdir(tmp_path)) == 3
    expected = [[i, note, qx.reencode(M.AES, M.CBC, bytes.fromhex(p), OLD, NEW) if p else ""]
                for i, note, p in rows]
    assert read_output(tmp_path) == expected


def test_hs_column_on_the_cluster(cluster, store, tmp_path):
    folder, rows = store
    assert example.main([str(folder / "users-*.csv"), str(tmp_path), "--column", "password",
                         "--from", "3", "--to", "hs", "--from-key-env", "QX_TEST_OLD",
                         "--hs-key-env", "QX_TEST_HS", *cluster[1]]) == 0
    pair = (0x89ABCDEF, 0x1234)
    expected = [[i, note, qx.to_hs(M.AES, bytes.fromhex(p), OLD, pair) if p else ""]
                for i, note, p in rows]
    assert read_output(tmp_path) == expected


def test_a_wrong_key_writes_nothing(cluster, store, tmp_path, capsys):
    folder, rows = store
    args = [str(folder / "users-*.csv"), str(tmp_path / "out"), "--column", "password",
            "--from", "aes", "--to", "cbc", "--from-key-env", "QX_TEST_WRONG", "--to-key-env",
            "QX_TEST_NEW", *cluster[1]]
    assert example.main(args) == 1
    # Judged at the first partition, where noise that cbc cannot give back is met.
    assert re.search(r"the source key or method looks wrong: (\d+) of \1 values are not text "
                     r"\(nothing written", capsys.readouterr().err)
    assert os.listdir(tmp_path / "out") == []
    # Binary passwords, said so, to a form that keeps every byte: converted.
    args[args.index("cbc")] = "des"
    assert example.main(args + ["--binary-plaintexts"]) == 0
    assert len(os.listdir(tmp_path / "out")) == 3


@pytest.mark.parametrize("rows, args, message", [
    # The library refuses the second value: text of unusable length.
    (["czNjcmV0", "abc"], ["--from", "base64", "--to", "des", "--to-key-env", "QX_TEST_NEW"],
     "part-00000.csv, row 2: QXReEncode from BASE64 (4) to DES (1) failed with ResultError"),
    # The library converts it, but letters would give another value back: the proof refuses.
    (["czNjcmV0", "cy0z"], ["--from", "base64", "--to", "letters", "--to-key-env",
                            "QX_TEST_NEW"],
     "part-00000.csv, row 2: method letters keeps only letters and digits"),
    (["czNjcmV0", "cwBj"], ["--from", "base64", "--to", "hs"],
     "part-00000.csv, row 2: the Hs form reads a password up to its first zero byte"),
    (["czNjcmV0", "QR=="], ["--from", "base64", "--to", "hs"],
     "part-00000.csv, row 2: not the canonical form of a base64 value"),
])
def test_a_refused_value_stops_the_run(cluster, tmp_path, capsys, rows, args, message):
    with open(tmp_path / "bad.csv", "w", newline="") as f:
        f.write("id,password\n" + "".join(f"{i},{v}\n" for i, v in enumerate(rows)))
    assert example.main([str(tmp_path / "bad.csv"), str(tmp_path / "out"), "--column",
                         "password", *args, "--binary-plaintexts", *cluster[1]]) == 1
    err = capsys.readouterr().err
    assert message in err
    assert rows[1] not in err
    assert os.listdir(tmp_path / "out") == []


def test_refusals_before_any_task(store, tmp_path, capsys, monkeypatch):
    folder, _ = store
    monkeypatch.setenv("QX_TEST_OLD", OLD.decode())
    base = [str(folder / "users-*.csv"), str(tmp_path), "--column", "password", "--from", "aes",
            "--to", "cbc"]
    assert example.main(base + ["--from-key-env", "QX_TEST_UNSET", "--to-key-env", "X"]) == 64
    assert "QX_TEST_UNSET is not set" in capsys.readouterr().err
    assert example.main(base + ["--from-key-env", "QX_TEST_OLD"]) == 64
    assert "method CBC needs a key" in capsys.readouterr().err
    for wrong in (["--from-key", "secret"], ["--scheduler", "tcp://127.0.0.1:9"],
                  ["--scheduler", "tls://127.0.0.1:9"]):
        with pytest.raises(SystemExit) as raised:
            example.main(base + ["--from-key-env", "QX_TEST_OLD", "--to-key-env", "QX_TEST_OLD",
                                 *wrong])
        assert raised.value.code == 64
        err = capsys.readouterr().err
        assert "secret" not in err and ("tls://" in err or "--from-key" in err)


def test_library_not_found_on_the_client(store, tmp_path, capsys, monkeypatch):
    folder, _ = store
    library = os.environ["QXENCODECLI_LIBRARY"]
    monkeypatch.setenv("QXENCODECLI_LIBRARY", str(tmp_path / "missing.so"))
    _library.reset()
    try:
        assert example.main([str(folder / "users-*.csv"), str(tmp_path), "--column", "password",
                             "--from", "base64", "--to", "digest"]) == 1
    finally:
        qx.load_library(library)
    assert "QXEncodeCli library not found" in capsys.readouterr().err


def test_the_cluster_admits_no_client_without_the_certificate(cluster):
    from dask.distributed import Client
    with pytest.raises((OSError, TypeError)):
        Client(cluster[0].scheduler_address, timeout=2)


class Processes:
    """A scheduler and its workers as processes of their own, stopped at the end."""

    def __init__(self, folder: Path) -> None:
        self.folder = folder
        self.started = []

    def start(self, command: list, env: dict) -> None:
        log = open(self.folder / f"process{len(self.started)}.log", "w")
        # Out of the source folder, which python -m would put on the path.
        self.started.append(subprocess.Popen(command, env=env, cwd=self.folder, stdout=log,
                                             stderr=log))

    def stop(self) -> None:
        for process in self.started:
            process.terminate()
        for process in self.started:
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()


def test_every_worker_is_checked_first(store, tmp_path, capsys, monkeypatch):
    """Workers of a real cluster that lack the package, the library, a key or the client's
    settings or key are each named, and nothing is written."""
    from distributed.security import Security
    alternate = os.environ.get("QX_ALTERNATE_LIBRARY")
    if not alternate:
        pytest.fail("QX_ALTERNATE_LIBRARY must name a library built with other settings")
    folder, _ = store
    security = Security.temporary()
    tls = write_tls(security, tmp_path)
    server_tls = ["--tls-ca-file", tls[1], "--tls-cert", tls[3], "--tls-key", tls[5]]
    scheduler_file = tmp_path / "scheduler.json"
    package = str(Path(qx.__file__).resolve().parent.parent)
    good = {**os.environ, "PYTHONPATH": package, "QX_TEST_OLD": OLD.decode(),
            "QX_TEST_NEW": NEW.decode()}
    workers = {
        "good": good,
        "no-package": {k: v for k, v in good.items() if k != "PYTHONPATH"},
        "no-library": {**good, "QXENCODECLI_LIBRARY": str(tmp_path / "missing.so")},
        "no-key": {k: v for k, v in good.items() if k != "QX_TEST_NEW"},
        "other-key": {**good, "QX_TEST_OLD": "another old key"},
        "other-settings": {**good, "QXENCODECLI_LIBRARY": alternate},
    }
    processes = Processes(tmp_path)
    try:
        processes.start([sys.executable, "-m", "distributed.cli.dask_scheduler", "--host",
                         "127.0.0.1", "--port", "0", "--protocol", "tls", "--no-dashboard",
                         "--scheduler-file", str(scheduler_file), *server_tls], good)
        deadline = time.monotonic() + 60
        while not scheduler_file.exists() and time.monotonic() < deadline:
            time.sleep(0.1)
        address = json.loads(scheduler_file.read_text())["address"]
        for name, env in workers.items():
            processes.start([sys.executable, "-m", "distributed.cli.dask_worker", address,
                             "--name", name, "--nthreads", "1", "--no-dashboard", "--no-nanny",
                             *server_tls], env)
        from dask.distributed import Client
        with Client(address, security=security, timeout=30) as client:
            client.wait_for_workers(len(workers), timeout=60)
        monkeypatch.setenv("QX_TEST_OLD", OLD.decode())
        monkeypatch.setenv("QX_TEST_NEW", NEW.decode())
        out = tmp_path / "out"
        assert example.main([str(folder / "users-*.csv"), str(out), "--column", "password",
                             "--from", "aes", "--to", "cbc", "--from-key-env", "QX_TEST_OLD",
                             "--to-key-env", "QX_TEST_NEW", "--scheduler", address,
                             *tls]) == 1
    finally:
        processes.stop()
    err = capsys.readouterr().err
    assert "nothing was written" in err and os.listdir(out) == []
    expected = {
        "good": None,
        "no-package": "qxencodecli cannot be imported",
        "no-library": "LibraryNotFoundError: QXEncodeCli library not found",
        "no-key": "to key: environment variable QX_TEST_NEW is not set on this worker",
        "other-key": "its from key differs from the client's",
        "other-settings": f"its library ({alternate}) was built with other settings",
    }
    for name, words in expected.items():
        lines = [line for line in err.splitlines() if f"worker {name} (" in line]
        assert [words in line for line in lines] == ([] if words is None else [True]), err


def test_a_worker_without_the_paths_is_told_apart(tmp_path):
    job = {"from_key": ("env", "QX_TEST_OLD"), "to_key": None, "hs_key": None}
    os.environ["QX_TEST_OLD"] = OLD.decode()
    (tmp_path / "here.csv").write_text("id\n")
    found = example.probe_worker(job, [str(tmp_path / "here.csv"), str(tmp_path / "gone.csv")],
                                 [str(tmp_path), str(tmp_path / "no-folder")], b"salt")
    assert found["problems"] == [
        f"input file {tmp_path / 'gone.csv'} does not exist here",
        f"output folder {tmp_path / 'no-folder'} does not exist or cannot be written here"]
