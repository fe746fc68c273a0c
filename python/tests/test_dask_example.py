"""The Dask example on a LocalCluster of 2 worker processes gives, row for row, the direct calls."""

from __future__ import annotations

import csv
import os
import random
import sys
from pathlib import Path

import pytest

import qxencodecli as qx

EXAMPLES = Path(__file__).resolve().parent.parent / "examples"
sys.path.insert(0, str(EXAMPLES))

import migrate_with_dask as example  # noqa: E402

M = qx.Method
OLD, NEW, HS_PAIR = b"old aes key", b"new cbc key", "89abcdef:1234"


@pytest.fixture(scope="session")
def cluster():
    # Worker processes inherit the environment: the package, the example, the library, the keys.
    paths = [str(EXAMPLES.parent), str(EXAMPLES), os.environ.get("PYTHONPATH", "")]
    os.environ["PYTHONPATH"] = os.pathsep.join(p for p in paths if p)
    os.environ["QX_TEST_OLD"], os.environ["QX_TEST_NEW"] = OLD.decode(), NEW.decode()
    os.environ["QX_TEST_HS"] = HS_PAIR
    local, client = example.start_local_cluster(2)
    assert len(client.scheduler_info()["workers"]) == 2
    yield local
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
                         "--to-key-env", "QX_TEST_NEW", "--scheduler",
                         cluster.scheduler_address]) == 0
    assert len(os.listdir(tmp_path)) == 3
    expected = [[i, note, qx.reencode(M.AES, M.CBC, bytes.fromhex(p), OLD, NEW) if p else ""]
                for i, note, p in rows]
    assert read_output(tmp_path) == expected


def test_hs_column_on_the_cluster(cluster, store, tmp_path):
    folder, rows = store
    assert example.main([str(folder / "users-*.csv"), str(tmp_path), "--column", "password",
                         "--from", "3", "--to", "hs", "--from-key-env", "QX_TEST_OLD",
                         "--hs-key-env", "QX_TEST_HS", "--scheduler",
                         cluster.scheduler_address]) == 0
    pair = (0x89ABCDEF, 0x1234)
    expected = [[i, note, qx.to_hs(M.AES, bytes.fromhex(p), OLD, pair) if p else ""]
                for i, note, p in rows]
    assert read_output(tmp_path) == expected


def test_refusals_before_any_task(store, tmp_path, capsys, monkeypatch):
    folder, _ = store
    monkeypatch.setenv("QX_TEST_OLD", OLD.decode())
    base = [str(folder / "users-*.csv"), str(tmp_path), "--column", "password", "--from", "aes",
            "--to", "cbc", "--scheduler", "tcp://127.0.0.1:9"]
    assert example.main(base + ["--from-key-env", "QX_TEST_UNSET", "--to-key-env", "X"]) == 64
    assert "QX_TEST_UNSET is not set" in capsys.readouterr().err
    assert example.main(base + ["--from-key-env", "QX_TEST_OLD"]) == 64
    assert "method CBC needs a key" in capsys.readouterr().err
    with pytest.raises(SystemExit):
        example.main(base + ["--from-key", "secret"])
    assert "secret" not in capsys.readouterr().err


@pytest.mark.parametrize("rows, args, message", [
    # The library refuses the second value: text of unusable length.
    (["czNjcmV0", "abc"], ["--from", "base64", "--to", "des", "--to-key-env", "QX_TEST_NEW"],
     "part-00000.csv, row 2: QXReEncode from BASE64 (4) to DES (1) failed with ResultError"),
    # The library converts it, but letters would give another value back: the proof refuses.
    (["czNjcmV0", "cy0z"], ["--from", "base64", "--to", "letters", "--to-key-env",
                            "QX_TEST_NEW"],
     "part-00000.csv, row 2: method letters cannot give this value back"),
    (["czNjcmV0", "cwBj"], ["--from", "base64", "--to", "hs"],
     "part-00000.csv, row 2: the Hs form reads a password up to its first NUL byte"),
])
def test_a_refused_value_stops_the_run(cluster, tmp_path, capsys, rows, args, message):
    with open(tmp_path / "bad.csv", "w", newline="") as f:
        f.write("id,password\n" + "".join(f"{i},{v}\n" for i, v in enumerate(rows)))
    assert example.main([str(tmp_path / "bad.csv"), str(tmp_path / "out"), "--column",
                         "password", *args, "--scheduler", cluster.scheduler_address]) == 1
    err = capsys.readouterr().err
    assert message in err
    assert rows[1] not in err
