#!/usr/bin/env python3
"""Tests for check-includes.py on small trees written for each case."""

import importlib.util
import tempfile
import textwrap
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
_spec = importlib.util.spec_from_file_location("check_includes", HERE / "check-includes.py")
check = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(check)

DESIGN = textwrap.dedent("""\
    # design

    ## Layers

    | layer       | may include                |
    |-------------|----------------------------|
    | platform    | (nothing but itself)       |
    | form        | platform                   |
    | console     | `platform`                 |
    | terminal    | platform (and ncurses)     |
    | printers    | platform (and libcups)     |
    | main.cpp    | every layer                |
    | tests, bench| every layer                |

    ## Next section

    | not | the layer table |
    |-----|-----------------|
    | app | platform        |
    """)

CMAKE = textwrap.dedent("""\
    function(formpad_layer layer)
    endfunction()
    formpad_layer(platform)
    formpad_layer(form USES platform)
    formpad_layer(console USES platform)
    formpad_layer(terminal USES platform)
    formpad_layer(printers USES platform)
    """)

CLEAN_TREE = {
    "docs/design.md": DESIGN,
    "CMakeLists.txt": CMAKE,
    "platform/screen.h": "#pragma once\n#include <cstdint>\n",
    "platform/screen.cpp": '#include "platform/screen.h"\n',
    "form/data.h": '#pragma once\n#include "platform/screen.h"\n',
    "form/data.cpp": '#include "data.h"\n',
    "console/console.h": '#pragma once\n#include "platform/screen.h"\n#include "console/version.h"\n',
    "console/version.h.in": '#pragma once\n#include <string_view>\n',
    "terminal/presenter.cpp": '#include <curses.h>\n#include "platform/screen.h"\n',
    "printers/port.h": '#pragma once\n#include "platform/screen.h"\n',
    "printers/port.cpp": '#include <cups/cups.h>\n#include "printers/port.h"\n',
    "main.cpp": '#include "console/console.h"\n#include "form/data.h"\n#include "printers/port.h"\n',
    "tests/fakes/fake.h": '#include "terminal/../platform/screen.h"\n',
    "tests/unit/test.cpp": '#include "fakes/fake.h"\n#include "form/data.h"\n',
    "bench/bench.cpp": '#include "fakes/fake.h"\n',
}


def run_on(changes):
    """The problems check-includes.py finds in CLEAN_TREE with changes made
    (a value of None removes the file)."""
    files = {**CLEAN_TREE, **changes}
    with tempfile.TemporaryDirectory() as directory:
        root = Path(directory)
        for path, text in files.items():
            if text is not None:
                (root / path).parent.mkdir(parents=True, exist_ok=True)
                (root / path).write_text(text)
        layers = check.read_table((root / "docs/design.md").read_text())
        problems, _, _ = check.include_violations(root, layers)
        return problems + check.cmake_violations(root, layers)


class CheckIncludesTest(unittest.TestCase):
    def test_a_tree_that_keeps_to_the_table_passes(self):
        self.assertEqual(run_on({}), [])

    def test_each_broken_rule_is_named_with_file_and_line(self):
        cases = [
            ("upward", {"platform/screen.cpp": '#include "platform/screen.h"\n#include "form/data.h"\n'},
             "platform/screen.cpp:2: platform may not include form/data.h"),
            ("sideways", {"form/data.cpp": '#include "console/console.h"\n'},
             "form/data.cpp:1: form may not include console/console.h"),
            ("terminal and printers are siblings",
             {"terminal/presenter.cpp": '#include "printers/port.h"\n'},
             "terminal/presenter.cpp:1: terminal may not include printers/port.h (printers)"),
            ("relative path", {"console/console.h": '#include "../form/data.h"\n'},
             "console/console.h:1: console may not include form/data.h"),
            ("into the tests", {"terminal/presenter.cpp": '#include "fakes/fake.h"\n'},
             "terminal/presenter.cpp:1: terminal may not include tests/fakes/fake.h"),
            ("generated header sideways", {"form/data.cpp": '#include "console/version.h"\n'},
             "form/data.cpp:1: form may not include console/version.h.in (console)"),
            ("template includes upward",
             {"console/version.h.in": '#pragma once\n#include "form/data.h"\n'},
             "console/version.h.in:2: console may not include form/data.h"),
            ("missing file", {"form/data.cpp": '  #  include "curses.h"\n'},
             'form/data.cpp:1: "curses.h" is no file of the tree'),
            ("folder in no layer", {"tools/tool.cpp": "int main() {}\n"},
             "tools/tool.cpp:1: the file is in no layer"),
            ("build uses more", {"CMakeLists.txt": CMAKE.replace("form USES platform", "form USES platform console")},
             "CMakeLists.txt:4: form uses console, platform but the table lets it include platform"),
            ("build misses a layer", {"CMakeLists.txt": CMAKE.replace("formpad_layer(terminal USES platform)\n", "")},
             "CMakeLists.txt:1: the table's layer terminal has no formpad_layer line"),
        ]
        for name, changes, expected in cases:
            with self.subTest(name):
                problems = run_on(changes)
                self.assertEqual(len(problems), 1, problems)
                self.assertTrue(problems[0].startswith(expected), problems[0])

    def test_a_table_that_cannot_be_read_is_an_error(self):
        cases = [
            ("no section", DESIGN.replace("## Layers", "## Levels")),
            ("unknown layer", DESIGN.replace("| form        | platform ", "| form        | platfrom ")),
        ]
        for name, design in cases:
            with self.subTest(name), self.assertRaises(check.TableError):
                check.read_table(design)

    def test_the_real_table_reads_as_the_arrows_the_build_uses(self):
        layers = check.read_table((HERE.parent / "docs/design.md").read_text(encoding="utf-8"))
        self.assertEqual(layers["platform"], set())
        self.assertEqual(layers["console"], {"platform"})
        self.assertEqual(layers["app"], {"lineedit", "print", "console", "form", "platform"})
        self.assertEqual(layers["terminal"], {"platform"})
        self.assertEqual(layers["printers"], {"platform"})
        for whole_tree in "main.cpp", "tests", "bench":
            self.assertIs(layers[whole_tree], check.EVERY_LAYER)


if __name__ == "__main__":
    unittest.main()
