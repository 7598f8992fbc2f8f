"""Line coverage of each source folder of the program, from the gcov counts
a coverage build's tests left: gcovr's lines of every file, summed by the
folder it is in (the files at the top as "."). Tests and benchmarks are not
counted; they are what runs the rest.

    python3 -B scripts/coverage-by-folder.py BUILD_DIR
"""

import json
import os
import subprocess
import sys
import tempfile


def line_counts(root, build):
    """Each source file's lines and whether a test ran them. A header is
    compiled through the layer views (links in the build tree), so it comes
    under several names; they are one file, a line run through any of them."""
    with tempfile.TemporaryDirectory() as scratch:
        report_path = os.path.join(scratch, "coverage.json")
        subprocess.run(["gcovr", "-r", root, "--object-directory", os.path.abspath(build),
                        "--json", report_path], check=True, stdout=subprocess.DEVNULL)
        with open(report_path) as report:
            files = json.load(report)["files"]
    lines = {}
    for entry in files:
        real = os.path.relpath(os.path.realpath(os.path.join(root, entry["file"])), root)
        if real.startswith(("tests" + os.sep, "bench" + os.sep, "build", "..")):
            continue
        runs = lines.setdefault(real, {})
        for line in entry["lines"]:
            if line.get("gcovr/noncode"):
                continue
            number = line["line_number"]
            runs[number] = runs.get(number, False) or line["count"] > 0
    return lines


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: coverage-by-folder.py BUILD_DIR")
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    folders = {}
    for path, runs in line_counts(root, sys.argv[1]).items():
        folder = os.path.dirname(path) or "."
        total, covered = folders.get(folder, (0, 0))
        folders[folder] = (total + len(runs), covered + sum(runs.values()))
    print("%-12s %8s %8s %7s" % ("folder", "lines", "covered", "percent"))
    for folder in sorted(folders):
        total, covered = folders[folder]
        print("%-12s %8d %8d %6.1f%%" % (folder, total, covered, 100.0 * covered / total if total else 0))
    total = sum(t for t, _ in folders.values())
    covered = sum(c for _, c in folders.values())
    print("%-12s %8d %8d %6.1f%%" % ("all", total, covered, 100.0 * covered / total if total else 0))


if __name__ == "__main__":
    main()
