#!/usr/bin/env python3
"""formpad(1) formats without a single warning from groff (all warnings on),
and the gzipped copy the build installs holds the same text.

    man_page_test.py <docs/formpad.1> <the gzipped copy from the build>
"""

import gzip
import shutil
import subprocess
import sys
import unittest

SOURCE = None
GZIPPED = None


class ManPage(unittest.TestCase):
    def test_groff_has_no_warning(self):
        if shutil.which("groff") is None:
            self.fail("groff is not installed: install groff-base (scripts/install-deps.sh --test)")
        done = subprocess.run(["groff", "-man", "-ww", "-z", SOURCE], capture_output=True,
                              text=True, timeout=30)
        self.assertEqual((done.returncode, done.stderr), (0, ""))

    def test_the_installed_copy_is_the_source(self):
        with open(SOURCE, "rb") as source, gzip.open(GZIPPED, "rb") as installed:
            self.assertEqual(installed.read(), source.read(),
                             "the build's copy is stale: configure again")


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    SOURCE, GZIPPED = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
