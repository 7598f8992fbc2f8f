#!/usr/bin/env python3
"""What `make install`, `make uninstall` and `make package` leave behind, each
tried in a scratch root: the files and their places, the .deb's fields, the
program run from the unpacked .deb, stripped and without libcups linked, and
lintian's verdict on it; and the package's version, which grows with
every commit.

    package_test.py <build directory> <project version> <package version>
"""

import gzip
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = None
VERSION = None
PACKAGE_VERSION = None
DEBIAN_REVISION = "1"
PACKAGE_VERSION_SCRIPT = os.path.join(SOURCE, "scripts", "package-version.sh")

# Under the prefix: the program, its manual page, and its documentation.
INSTALLED = [
    "bin/formpad",
    "share/doc/formpad/README.md",
    "share/doc/formpad/changelog.Debian.gz",
    "share/doc/formpad/copyright",
    "share/man/man1/formpad.1.gz",
]


def files_under(root):
    found = []
    for directory, _, files in os.walk(root):
        found += [os.path.relpath(os.path.join(directory, name), root) for name in files]
    return sorted(found)


def run(command, **options):
    done = subprocess.run(command, capture_output=True, text=True, timeout=120, **options)
    if done.returncode != 0:
        raise AssertionError("%s failed (%d):\n%s%s" % (" ".join(command), done.returncode,
                                                        done.stdout, done.stderr))
    return done.stdout


def needs(*programs):
    missing = [program for program in programs if shutil.which(program) is None]
    if missing:
        raise AssertionError("%s not installed: scripts/install-deps.sh --test installs it"
                             % ", ".join(missing))


def make(target, prefix, destdir):
    return run(["make", "--no-print-directory", "-C", SOURCE, target, "BUILD_DIR=" + BUILD,
                "PREFIX=" + prefix, "DESTDIR=" + destdir])


def debug_sections(binary):
    sections = run(["readelf", "--section-headers", "--wide", binary])
    return [name for name in (".symtab", ".debug_info", ".debug_line") if " %s " % name in sections]


def needed(binary):
    """The shared libraries the binary names as NEEDED."""
    dynamic = run(["readelf", "--dynamic", "--wide", binary])
    return [line.split("[", 1)[1].split("]", 1)[0] for line in dynamic.splitlines()
            if "(NEEDED)" in line]


class Install(unittest.TestCase):
    def test_install_and_uninstall_under_each_prefix(self):
        for prefix in ("/usr/local", "/usr"):
            with self.subTest(prefix), tempfile.TemporaryDirectory() as destdir:
                make("install", prefix, destdir)
                root = destdir + prefix
                self.assertEqual(files_under(destdir), [prefix[1:] + "/" + f for f in INSTALLED])
                self.assertTrue(os.stat(root + "/bin/formpad").st_mode & stat.S_IXOTH)
                self.assertEqual(run([root + "/bin/formpad", "--version"]),
                                 "formpad %s\n" % VERSION)

                make("uninstall", prefix, destdir)
                self.assertEqual(files_under(destdir), [])
                self.assertFalse(os.path.exists(root + "/share/doc/formpad"))

    def test_uninstall_leaves_other_files_alone(self):
        with tempfile.TemporaryDirectory() as destdir:
            make("install", "/usr", destdir)
            others = ["usr/bin/other", "usr/share/doc/formpad/NOTES"]
            for other in others:
                with open(os.path.join(destdir, other), "w") as file:
                    file.write("not formpad's\n")
            make("uninstall", "/usr", destdir)
            self.assertEqual(files_under(destdir), sorted(others))


class Package(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        needs("cpack", "dpkg-deb", "dpkg-shlibdeps", "lintian")
        cls.scratch = tempfile.mkdtemp()
        run(["cpack", "-G", "DEB", "--config", os.path.join(BUILD, "CPackConfig.cmake"),
             "-B", cls.scratch])
        debs = [name for name in os.listdir(cls.scratch) if name.endswith(".deb")]
        assert len(debs) == 1, debs
        cls.deb = os.path.join(cls.scratch, debs[0])

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch)

    def field(self, name):
        return run(["dpkg-deb", "--field", self.deb, name]).strip()

    def test_fields(self):
        self.assertEqual(self.field("Package"), "formpad")
        self.assertEqual(self.field("Version"), "%s-%s" % (PACKAGE_VERSION, DEBIAN_REVISION))
        self.assertEqual(os.path.basename(self.deb),
                         "formpad_%s-%s_%s.deb" % (PACKAGE_VERSION, DEBIAN_REVISION,
                                                   self.field("Architecture")))
        # Found by dpkg-shlibdeps from what the binary links, not written by hand.
        depends = [d.split()[0] for d in self.field("Depends").split(", ")]
        # The terminfo library of ncurses: the program draws the screen itself.
        self.assertIn("libtinfo6", depends)
        self.assertIn("libc6", depends)
        # libcups is loaded only for a cups: port, which dpkg-shlibdeps cannot
        # see; every other port works without it.
        self.assertNotIn("libcups2", depends)
        self.assertEqual(self.field("Recommends"), "libcups2")

    def test_unpacked_it_holds_the_installed_files_and_runs(self):
        with tempfile.TemporaryDirectory() as root:
            run(["dpkg", "-x", self.deb, root])
            self.assertEqual(files_under(root), ["usr/" + f for f in INSTALLED])
            self.assertEqual(run([root + "/usr/bin/formpad", "--version"]),
                             "formpad %s\n" % VERSION)
            self.assertEqual(debug_sections(root + "/usr/bin/formpad"), [], "not stripped")
            self.assertEqual([name for name in needed(root + "/usr/bin/formpad")
                              if name.startswith("libcups")], [], "libcups is linked")
            with gzip.open(root + "/usr/share/doc/formpad/changelog.Debian.gz", "rt") as log:
                self.assertTrue(log.readline().startswith(
                    "formpad (%s-%s) " % (PACKAGE_VERSION, DEBIAN_REVISION)),
                    "packaging/changelog needs an entry for this version")

    def test_lintian_finds_no_error(self):
        done = subprocess.run(["lintian", "--fail-on", "error", self.deb], capture_output=True,
                              text=True, timeout=120)
        errors = [line for line in done.stdout.splitlines() if line.startswith("E:")]
        self.assertEqual((done.returncode, errors), (0, []), done.stdout + done.stderr)


class PackageVersion(unittest.TestCase):
    """In a repository of its own: a release tag gives the plain version,
    and each later commit one that dpkg orders after the one before it, so
    that installing a newer build upgrades."""

    def version(self, repo, commit="HEAD"):
        return run(["sh", PACKAGE_VERSION_SCRIPT, repo, "0.1.0", commit]).strip()

    def test_versions_grow_with_every_commit_and_a_tag_is_plain(self):
        needs("git", "dpkg")
        with tempfile.TemporaryDirectory() as repo:
            git = ["git", "-C", repo, "-c", "user.name=t", "-c", "user.email=t@example.org"]
            run(["git", "init", "-q", repo])
            self.assertEqual(self.version(repo), "0.1.0", "no commit yet")
            versions = []
            for number in range(3):
                run(git + ["commit", "-q", "--allow-empty", "-m", "commit %d" % number])
                if number == 0:
                    run(git + ["tag", "v0.1.0"])
                versions.append(self.version(repo))
            self.assertEqual(versions[0], "0.1.0")
            for older, newer in zip(versions, versions[1:]):
                self.assertRegex(newer, r"^0\.1\.0\+git\d{8}\.\d+\.[0-9a-f]{7}$")
                done = subprocess.run(["dpkg", "--compare-versions", older + "-1", "lt",
                                       newer + "-1"], timeout=30)
                self.assertEqual(done.returncode, 0, "%s does not order before %s"
                                 % (older, newer))
            self.assertEqual(self.version(repo, "HEAD~1"), versions[1])
        self.assertEqual(self.version(tempfile.gettempdir()), "0.1.0", "outside a repository")


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    BUILD, VERSION, PACKAGE_VERSION = os.path.abspath(sys.argv[1]), sys.argv[2], sys.argv[3]
    unittest.main(argv=sys.argv[:1], verbosity=2)
