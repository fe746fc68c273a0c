#!/usr/bin/env python3
"""JUnit XML for the test command's stages.

    junit.py case OUT.xml SUITE NAME (pass|fail) [DETAIL-FILE]
        writes one test case, for a check that no test runner reports
        (a build, a memcheck verdict, a fuzz target); a failure carries the
        last lines of DETAIL-FILE when given
    junit.py count DIR
        prints "N passed, N failed" over every *.xml file in DIR; exit 1 if
        any case failed or DIR holds no JUnit file at all

A case counts as failed when it holds a <failure> or <error> element or has
CTest's status "notrun" (its program could not be started), as skipped when
it holds <skipped> or has status "disabled" (tests meant not to run), and as
passed otherwise.
"""

import glob
import os
import sys
import xml.etree.ElementTree as ET

DETAIL_LINES = 40


def write_case(out, suite, name, status, detail=None):
    if status not in ("pass", "fail"):
        sys.exit(f"junit.py: status is pass or fail, not {status!r}")
    failed = status == "fail"
    root = ET.Element("testsuite", name=suite, tests="1", failures=str(int(failed)), errors="0")
    case = ET.SubElement(root, "testcase", name=name, classname=suite)
    if failed:
        failure = ET.SubElement(case, "failure", message=f"{name} failed")
        if detail and os.path.exists(detail):
            with open(detail, errors="replace") as f:
                failure.text = "".join(f.readlines()[-DETAIL_LINES:])
    os.makedirs(os.path.dirname(os.path.abspath(out)), exist_ok=True)
    ET.ElementTree(root).write(out, encoding="utf-8", xml_declaration=True)


def count(directory):
    files = sorted(glob.glob(os.path.join(directory, "*.xml")))
    if not files:
        print(f"no JUnit file in {directory}")
        print("0 passed, 1 failed")
        return 1
    passed = failed = skipped = 0
    for path in files:
        try:
            cases = ET.parse(path).getroot().iter("testcase")
        except ET.ParseError as e:
            print(f"unreadable JUnit file {path}: {e}")
            failed += 1
            continue
        for case in cases:
            # CTest's "notrun" is a test that could not start (its program missing).
            if (case.find("failure") is not None or case.find("error") is not None
                    or case.get("status") == "notrun"):
                failed += 1
            elif case.find("skipped") is not None or case.get("status") == "disabled":
                skipped += 1
            else:
                passed += 1
    if skipped:
        print(f"{skipped} skipped (not counted as passed)")
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


def main(argv):
    if len(argv) >= 5 and argv[1] == "case":
        write_case(argv[2], argv[3], argv[4], argv[5] if len(argv) > 5 else "",
                   argv[6] if len(argv) > 6 else None)
        return 0
    if len(argv) == 3 and argv[1] == "count":
        return count(argv[2])
    sys.exit(__doc__)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
