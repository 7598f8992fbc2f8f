#!/usr/bin/env python3
"""Every ctest entry of a build directory has a TIMEOUT: without one a hung
test holds the run for ctest's default of 1500 s, and CI for longer.

    python3 -B scripts/check-test-timeouts.py BUILD_DIR
"""

import json
import subprocess
import sys


def tests_without_timeout(listing):
    """The names of the tests in ctest's --show-only=json-v1 listing that
    have no TIMEOUT property."""
    missing = []
    for test in listing.get("tests", []):
        names = {prop.get("name") for prop in test.get("properties", [])}
        if "TIMEOUT" not in names:
            missing.append(test.get("name", "?"))
    return missing


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: check-test-timeouts.py BUILD_DIR")
    shown = subprocess.run(["ctest", "--show-only=json-v1"], cwd=sys.argv[1], check=True,
                           stdout=subprocess.PIPE, text=True).stdout
    missing = tests_without_timeout(json.loads(shown))
    for name in missing:
        print("check-test-timeouts: %s has no TIMEOUT; give it one in CMakeLists.txt" % name)
    sys.exit(1 if missing else 0)


if __name__ == "__main__":
    main()
