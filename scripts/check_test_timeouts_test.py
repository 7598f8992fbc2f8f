#!/usr/bin/env python3
"""Tests for check-test-timeouts.py on ctest listings written for each case."""

import importlib.util
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
_spec = importlib.util.spec_from_file_location("check_timeouts", HERE / "check-test-timeouts.py")
check = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(check)


def listing(*tests):
    return {"kind": "ctestInfo", "tests": [
        {"name": name, "properties": [{"name": prop, "value": 1} for prop in props]}
        for name, props in tests]}


class TestTimeouts(unittest.TestCase):
    def test_a_test_without_timeout_is_named(self):
        found = check.tests_without_timeout(listing(("unit.a", ["LABELS", "TIMEOUT"]),
                                                    ("e2e.b", ["LABELS"]), ("c", [])))
        self.assertEqual(found, ["e2e.b", "c"])

    def test_every_test_with_a_timeout_passes(self):
        self.assertEqual(check.tests_without_timeout(listing(("a", ["TIMEOUT"]))), [])


if __name__ == "__main__":
    unittest.main()
