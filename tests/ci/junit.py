#!/usr/bin/env python3
"""JUnit XML for the test command's stages.

    junit.py case OUT.xml SUITE NAME (pass|fail) [DETAIL-FILE]
        writes one test case, for a check that no test runner reports
        (a build, a memcheck verdict, a fuzz target); a failure carries the
        last lines of DETAIL-FILE when given
    junit.py memcheck TESTING-DIR OUT.xml
        turns the report of `ctest -T memcheck` (DynamicAnalysis-Test.xml and
        DynamicAnalysis.xml under TESTING-DIR) into JUnit, one case per test;
        a case fails on its own failure or on memcheck's defects, and carries
        the defects and the end of memcheck's log
    junit.py count DIR
        prints "failed: FILE: NAME" for each failed case, then
        "N passed, N failed" over every *.xml file in DIR; exit 1 if any case
        failed or DIR holds no JUnit file at all

A case counts as failed when it holds a <failure> or <error> element or has
CTest's status "notrun" (its program could not be started), as skipped when
it holds <skipped> or has status "disabled" (tests meant not to run), and as
passed otherwise.
"""

import base64
import glob
import os
import sys
import xml.etree.ElementTree as ET
import zlib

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


def _log_text(element):
    """The text of a dashboard <Log> or <Value>, which CTest may compress."""
    if element is None or element.text is None:
        return ""
    if element.get("compression"):
        return zlib.decompress(base64.b64decode(element.text)).decode(errors="replace")
    return element.text


def memcheck(testing, out):
    reports = sorted(glob.glob(os.path.join(testing, "*", "DynamicAnalysis-Test.xml")))
    if not reports:
        sys.exit(f"junit.py: no DynamicAnalysis-Test.xml under {testing}")
    tests = ET.parse(reports[-1]).getroot().find("Testing")
    analysis = ET.parse(os.path.join(os.path.dirname(reports[-1]), "DynamicAnalysis.xml"))
    defects = {}
    for test in analysis.getroot().iter("Test"):
        name = test.findtext("Name")
        if name is None:
            continue  # an entry of the test list
        found = [f"{d.get('type')}: {d.text}" for d in test.iter("Defect") if d.get("type")]
        defects[name] = (found, _log_text(test.find("Log")))
    root = ET.Element("testsuite", name="memcheck")
    failures = 0
    for test in tests.findall("Test"):
        name = test.findtext("Name")
        case = ET.SubElement(root, "testcase", name=name, classname="memcheck")
        found, log = defects.get(name, ([], ""))
        completion = [m.findtext("Value") for m in test.iter("NamedMeasurement")
                      if m.get("name") == "Completion Status"]
        if test.get("Status") == "notrun" and "SKIP_REGULAR_EXPRESSION_MATCHED" in completion:
            ET.SubElement(case, "skipped")
        elif test.get("Status") != "passed" or found:
            failures += 1
            failure = ET.SubElement(case, "failure",
                                    message="; ".join(found) or f"test {test.get('Status')}")
            failure.text = "".join(log.splitlines(True)[-DETAIL_LINES:])
    root.set("tests", str(len(root)))
    root.set("failures", str(failures))
    root.set("errors", "0")
    ET.ElementTree(root).write(out, encoding="utf-8", xml_declaration=True)
    skipped = len(root.findall("testcase/skipped"))
    root.set("skipped", str(skipped))
    print(f"memcheck: {len(root) - failures - skipped} passed, {failures} failed"
          + (f", {skipped} skipped" if skipped else ""))
    return 1 if failures else 0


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
                name, suite = case.get("name", ""), case.get("classname", "")
                if suite and not name.startswith(suite):
                    name = f"{suite}.{name}"
                print(f"failed: {os.path.basename(path)}: {name}")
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
    if len(argv) == 4 and argv[1] == "memcheck":
        return memcheck(argv[2], argv[3])
    if len(argv) == 3 and argv[1] == "count":
        return count(argv[2])
    sys.exit(__doc__)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
