#!/usr/bin/env python3
"""Holds every #include "..." in the tree to the layer table in docs/design.md.

The build already refuses an include that points up or sideways, but only for
the spelling it sees: a relative path ("../print/printer.h") or a header that
no file of its own layer includes can slip past it. This reads the table under
the "Layers" heading, finds the file each quoted include names (first next to
the including file, then from the root, then from tests/, as the build's
include paths do; a header the build generates is found as its template,
NAME.in), and prints one line per include that breaks a rule:

    console/regions.cpp:3: console may not include print/printer.h (print); it may include platform

It also checks that the formpad_layer(...) lines in CMakeLists.txt give each
layer the same folders as the table, so the build and the table cannot drift
apart. Exit status: 0 when all is well, 1 for violations, 2 when the table
cannot be read.
"""

import argparse
import os
import re
import subprocess
import sys
from pathlib import Path

EVERY_LAYER = None  # "may include" of a layer with no restriction
# A header template (.h.in) is held to the table as the header it becomes.
SOURCE_SUFFIXES = (".cpp", ".h", ".h.in")
TEMPLATE_SUFFIX = ".in"
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
CMAKE_LAYER = re.compile(r"^\s*formpad_layer\(\s*(\w+)((?:\s+USES)?[^)]*)\)")


class TableError(Exception):
    pass


def table_rows(design_text):
    """The cells of each body row of the first table under "## Layers"."""
    in_section = False
    rows = []
    for line in design_text.splitlines():
        if line.startswith("## "):
            if in_section:
                break
            in_section = line[3:].strip().lower() == "layers"
            continue
        if not in_section:
            continue
        stripped = line.strip()
        if stripped.startswith("|"):
            rows.append([cell.strip() for cell in stripped.strip("|").split("|")])
        elif rows:
            break  # the table has ended
    if len(rows) < 3:
        raise TableError('no table with a header row and layers under "## Layers"')
    return rows[2:]  # past the header row and the |---| row


def read_table(design_text):
    """Maps each layer (a folder, or a file such as main.cpp) to the set of
    layers it may include besides itself, or to EVERY_LAYER."""
    layers = {}
    for row in table_rows(design_text):
        if len(row) < 2:
            raise TableError("a row has fewer than two cells: " + " | ".join(row))
        names, allowed = row[0].replace("`", ""), row[1].replace("`", "")
        allowed = re.sub(r"\([^)]*\)", "", allowed).strip()
        if allowed.lower() == "every layer":
            may_include = EVERY_LAYER
        else:
            may_include = {name.strip() for name in allowed.split(",") if name.strip()}
        for name in names.split(","):
            if name.strip():
                layers[name.strip()] = may_include
    for layer, may_include in layers.items():
        unknown = sorted((may_include or set()) - set(layers))
        if unknown:
            raise TableError(f"{layer} may include {', '.join(unknown)}, which is not in the table")
    return layers


def layer_of(relative_path, layers):
    if relative_path in layers:
        return relative_path
    top = relative_path.split("/", 1)[0]
    if "/" in relative_path and top in layers:
        return top
    return None


def source_files(root):
    """Tracked and new (not ignored) C++ files, as paths relative to root."""
    try:
        listed = subprocess.run(
            ["git", "-C", str(root), "ls-files", "--cached", "--others", "--exclude-standard"],
            check=True, capture_output=True, text=True).stdout.splitlines()
        inside_git = True
    except (OSError, subprocess.CalledProcessError):
        inside_git = False
    if not inside_git:
        listed = []
        for directory, subdirectories, files in os.walk(root):
            subdirectories[:] = [d for d in subdirectories
                                 if not d.startswith((".", "build"))]
            listed += [os.path.relpath(os.path.join(directory, f), root) for f in files]
    return sorted(path.replace(os.sep, "/") for path in listed
                  if path.endswith(SOURCE_SUFFIXES) and (root / path).is_file())


def resolve(root, includer, name):
    """The file an include names, relative to root, or None. A header the
    build generates into its build tree is named by its template beside where
    it would be (console/product_version.h by console/product_version.h.in)."""
    for base in (root / includer).parent, root, root / "tests":
        named = Path(os.path.normpath(base / name))
        for candidate in named, named.with_name(named.name + TEMPLATE_SUFFIX):
            if candidate.is_file():
                try:
                    return candidate.relative_to(root).as_posix()
                except ValueError:
                    return None  # outside the tree
    return None


def include_violations(root, layers):
    problems = []
    checked = 0
    files = source_files(root)
    for path in files:
        layer = layer_of(path, layers)
        if layer is None:
            problems.append(f"{path}:1: the file is in no layer of the table in docs/design.md")
            continue
        may_include = layers[layer]
        lines = (root / path).read_text(encoding="utf-8", errors="replace").splitlines()
        for number, line in enumerate(lines, 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            checked += 1
            name = match.group(1)
            target = resolve(root, path, name)
            if target is None:
                problems.append(f'{path}:{number}: "{name}" is no file of the tree; '
                                "a system header takes <...>")
                continue
            target_layer = layer_of(target, layers)
            if target_layer == layer or may_include is EVERY_LAYER:
                continue
            if target_layer not in may_include:
                allowed = ", ".join(sorted(may_include)) or "nothing but itself"
                problems.append(f"{path}:{number}: {layer} may not include {target} "
                                f"({target_layer or 'in no layer'}); it may include {allowed}")
    return problems, len(files), checked


def cmake_violations(root, layers):
    """formpad_layer(...) lines that give a layer other folders than the table."""
    cmake = root / "CMakeLists.txt"
    if not cmake.is_file():
        return []
    problems = []
    declared = set()
    for number, line in enumerate(cmake.read_text(encoding="utf-8").splitlines(), 1):
        match = CMAKE_LAYER.match(line)
        if not match:
            continue
        layer = match.group(1)
        uses = set(match.group(2).split()) - {"USES"}
        declared.add(layer)
        if layer not in layers or layers[layer] is EVERY_LAYER:
            problems.append(f"CMakeLists.txt:{number}: {layer} is no restricted layer of the table")
        elif uses != layers[layer]:
            table = ", ".join(sorted(layers[layer])) or "nothing"
            problems.append(f"CMakeLists.txt:{number}: {layer} uses {', '.join(sorted(uses)) or 'nothing'}"
                            f" but the table lets it include {table}")
    for layer, may_include in sorted(layers.items(), key=lambda item: item[0]):
        if may_include is not EVERY_LAYER and layer not in declared:
            problems.append(f"CMakeLists.txt:1: the table's layer {layer} has no formpad_layer line")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", type=Path, default=Path(__file__).resolve().parent.parent,
                        help="the source tree (default: this script's repository)")
    arguments = parser.parse_args()
    root = arguments.root.resolve()
    try:
        layers = read_table((root / "docs" / "design.md").read_text(encoding="utf-8"))
    except (OSError, TableError) as error:
        print(f"docs/design.md: cannot read the layer table: {error}", file=sys.stderr)
        return 2
    problems, files, includes = include_violations(root, layers)
    problems += cmake_violations(root, layers)
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} break(s) of the layer table in docs/design.md", file=sys.stderr)
        return 1
    print(f"{includes} includes in {files} files keep to the layer table")
    return 0


if __name__ == "__main__":
    sys.exit(main())
