"""The guarantee table's value rows on the database servers: each row that
names `postgresql` or `mariadb` as `qxencode migrate` of a table of its
values on the private server of the database stage (tests/ci/35-databases.sh),
run the way test_tool.py runs SQLite's rows.

    python3 -m pytest tests/guarantees/test_database.py --qxencode build/tools/qxencode
"""

import pytest

import cases
import stores
from test_tool import Keys, check_migrate, values_read

SURFACES = ("postgresql", "mariadb")


def params():
    out = []
    for surface in SURFACES:
        values, _ = cases.load(surface)
        out += [pytest.param(v, surface, id="%s[migrate-%s]" % (v.id, surface)) for v in values]
    return out


@pytest.mark.parametrize("v,surface", params())
def test_value(qx, tmp_path, v, surface):
    keys = Keys(tmp_path, v)
    values = values_read(qx, tmp_path, v)
    check_migrate(qx, tmp_path, v, keys, values, stores.STORES[surface](tmp_path, v.id.replace("-", "_")))
