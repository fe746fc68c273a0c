"""``python -m qxencodecli self-test``: which library the package loads, how it calls it, and the
fingerprint of the settings it was built with; exit status 1 when it cannot be loaded or does
not give its own values back."""

from __future__ import annotations

import argparse
import sys
from typing import List, Optional

from . import __version__
from ._api import decode, encode, hs_form
from ._errors import QXError
from ._fingerprint import settings_fingerprint
from ._keys import DEFAULT_KEY
from ._library import LibraryNotFoundError, library
from ._methods import Method


def self_test() -> int:
    try:
        lib = library()
        for method in Method:
            form = encode(method, b"selftest7", DEFAULT_KEY)
            if method != Method.DIGEST and decode(method, form, DEFAULT_KEY) != b"selftest7":
                print(f"qxencodecli: method {method.name} does not give its value back",
                      file=sys.stderr)
                return 1
        hs = hs_form(b"selftest7")
        fingerprint = settings_fingerprint()
    except (LibraryNotFoundError, QXError, ValueError) as error:
        print(f"qxencodecli: {error}", file=sys.stderr)
        return 1
    print(f"qxencodecli {__version__}")
    print(f"library: {lib.path} ({lib.found_by})")
    print(f"calling convention: {'stdcall' if lib.stdcall else 'cdecl (the C default)'}")
    print(f"settings fingerprint: {fingerprint}")
    print(f"every method gives its value back; Hs form of the probe: {hs}")
    return 0


def main(argv: Optional[List[str]] = None) -> int:
    parser = argparse.ArgumentParser(prog="python -m qxencodecli")
    commands = parser.add_subparsers(dest="command", required=True)
    commands.add_parser("self-test", help="load the library, check it and show its settings' "
                        "fingerprint")
    parser.parse_args(argv)
    return self_test()


if __name__ == "__main__":
    sys.exit(main())
