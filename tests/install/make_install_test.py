#!/usr/bin/env python3
"""`make` as an ordinary user, then `make install` and `make install-strip` as
root, then `make` and `make clean` as the user again, in a copy of the source
tree: every step succeeds, root leaves the tree exactly as the user's make
left it (no file written, none owned by root), the installed files are there,
and only install-strip strips the program. Before make has built, or after a
source changed, install and uninstall refuse, say why, and write nothing.

    make_install_test.py <source directory>

As root the user is nobody (uid 65534 where there is no such account); as
anyone else the user is the caller and root is `sudo -n`. Without either way
to be root the test is skipped (exit code 77).
"""

import os
import pwd
import shutil
import stat
import subprocess
import sys
import tempfile
import time
import unittest

from package_test import INSTALLED, debug_sections, files_under

SOURCE = None
SKIPPED = 77
# make configures and builds the program alone: some seconds on an idle
# machine, more beside the other tests.
BUILD_TIMEOUT = 200


def unprivileged_user():
    try:
        entry = pwd.getpwnam("nobody")
        return entry.pw_uid, entry.pw_gid
    except KeyError:
        return 65534, 65534


def root_prefix():
    """What runs a command as root, or None when nothing can."""
    if os.geteuid() == 0:
        return []
    if shutil.which("sudo") and subprocess.run(["sudo", "-n", "true"],
                                               capture_output=True).returncode == 0:
        return ["sudo", "-n"]
    return None


def tree_files(source):
    """The source tree's files as git sees them (tracked and new, not ignored),
    or every file outside .git and the build directories."""
    try:
        listed = subprocess.run(["git", "-C", source, "ls-files", "--cached", "--others",
                                 "--exclude-standard", "-z"], check=True, capture_output=True,
                                text=True).stdout.split("\0")
        return [path for path in listed if path and os.path.lexists(os.path.join(source, path))]
    except (OSError, subprocess.CalledProcessError):
        found = []
        for directory, subdirectories, files in os.walk(source):
            subdirectories[:] = [d for d in subdirectories if not d.startswith((".git", "build"))]
            found += [os.path.relpath(os.path.join(directory, f), source) for f in files]
        return found


def snapshot(tree):
    """Every entry of the tree with its owner, mode, size, times and inode: a
    file written, replaced, removed or created (even one removed again, by
    the times of its folder) changes it."""
    entries = {}
    for directory, subdirectories, files in os.walk(tree):
        for name in [".", *subdirectories, *files]:
            path = os.path.normpath(os.path.join(directory, name))
            status = os.lstat(path)
            entries[os.path.relpath(path, tree)] = (status.st_uid, status.st_mode, status.st_size,
                                                    status.st_mtime_ns, status.st_ctime_ns,
                                                    status.st_ino)
    return entries


UNCHANGED = {"created": [], "removed": [], "changed": []}


def differences(before, after):
    changed = sorted(path for path in before.keys() & after.keys() if before[path] != after[path])
    return {"created": sorted(after.keys() - before.keys()),
            "removed": sorted(before.keys() - after.keys()), "changed": changed}


class Tree:
    """A scratch directory under /tmp, owned by the user and open to them
    however the caller's own folders are set: the source copied into src/,
    the user's home in home/, and room for the prefixes."""

    def __init__(self, as_root):
        self.as_root = as_root
        self.switch_user = []
        self.uid, self.gid = os.getuid(), os.getgid()
        if os.geteuid() == 0:
            self.uid, self.gid = unprivileged_user()
            self.switch_user = ["setpriv", "--reuid=%d" % self.uid, "--regid=%d" % self.gid,
                                "--clear-groups", "--"]

    def __enter__(self):
        self.scratch = tempfile.mkdtemp(prefix="formpad-install-", dir="/tmp")
        try:
            self.src = os.path.join(self.scratch, "src")
            os.mkdir(self.src)
            os.mkdir(os.path.join(self.scratch, "home"))
            for path in tree_files(SOURCE):
                target = os.path.join(self.src, path)
                os.makedirs(os.path.dirname(target), exist_ok=True)
                shutil.copy(os.path.join(SOURCE, path), target, follow_symlinks=False)
            if self.switch_user:
                for directory, subdirectories, files in os.walk(self.scratch):
                    for name in [".", *subdirectories, *files]:
                        os.lchown(os.path.join(directory, name), self.uid, self.gid)
            os.chmod(self.scratch, 0o755)
        except BaseException:
            shutil.rmtree(self.scratch)
            raise
        return self

    def __exit__(self, *_):
        # The prefixes are root's when root is sudo.
        subprocess.run([*self.as_root, "rm", "-rf", self.scratch], check=True)

    def environment(self):
        environment = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8",
                       "HOME": os.path.join(self.scratch, "home")}
        if "CI" in os.environ:
            environment["CI"] = os.environ["CI"]
        return environment

    def prefix(self, name):
        return os.path.join(self.scratch, name)

    def make(self, who, *arguments, timeout=120):
        """make in the copy as the user or as root: (exit code, stdout, stderr).
        The environment is a plain one, without the jobserver of a make that
        may be running this test."""
        command = [*(self.switch_user if who == "user" else self.as_root), "make", *arguments]
        done = subprocess.run(command, cwd=self.src, env=self.environment(), capture_output=True,
                              text=True, timeout=timeout)
        return done.returncode, done.stdout, done.stderr

    def must_make(self, who, *arguments, timeout=120):
        code, out, err = self.make(who, *arguments, timeout=timeout)
        if code != 0:
            raise AssertionError("make %s as %s failed (%d):\n%s%s"
                                 % (" ".join(arguments), who, code, out, err))
        return out

    def owned_by_root(self):
        return sorted(path for path, entry in snapshot(self.src).items() if entry[0] == 0)


class MakeInstall(unittest.TestCase):
    maxDiff = None  # a failure names every file root wrote

    @classmethod
    def setUpClass(cls):
        cls.as_root = root_prefix()

    def assert_untouched(self, tree, before):
        self.assertEqual(differences(before, snapshot(tree.src)), UNCHANGED, "written by root")

    def test_before_make_install_and_uninstall_refuse_and_write_nothing(self):
        with Tree(self.as_root) as tree:
            before = snapshot(tree.src)
            for target in "install", "install-strip", "uninstall":
                with self.subTest(target):
                    code, out, err = tree.make("root", target, "PREFIX=" + tree.prefix("usr"))
                    self.assertNotEqual(code, 0, out + err)
                    self.assertIn("make %s: build/" % target, err)
                    self.assertIn("Run make first, as yourself", err)
                    self.assert_untouched(tree, before)
                    self.assertFalse(os.path.exists(tree.prefix("usr")))

    def test_make_then_install_as_root_leaves_the_tree_to_the_user(self):
        with Tree(self.as_root) as tree:
            started = time.monotonic()
            tree.must_make("user", timeout=BUILD_TIMEOUT)
            print("make as the user: %.0f s" % (time.monotonic() - started), file=sys.stderr)
            built = snapshot(tree.src)
            self.assertEqual(tree.owned_by_root(), [])

            # A user who may not write to the prefix is told so, in one line
            # (and make's own line that the target failed).
            if subprocess.run([*tree.switch_user, "test", "-w", "/usr/local"]).returncode != 0:
                code, out, err = tree.make("user", "install")
                self.assertNotEqual(code, 0, out + err)
                lines = err.splitlines()
                self.assertEqual(lines[0], "make install writes to PREFIX (/usr/local); run it "
                                           "with sudo, or set PREFIX to a folder you own", err)
                self.assertEqual([line for line in lines[1:] if not line.startswith("make: ***")],
                                 [], err)

            plain, stripped = tree.prefix("plain"), tree.prefix("stripped")
            tree.must_make("root", "install", "PREFIX=" + plain)
            tree.must_make("root", "install-strip", "PREFIX=" + stripped)
            self.assert_untouched(tree, built)

            for prefix in plain, stripped:
                self.assertEqual(files_under(prefix), INSTALLED)
                program = os.path.join(prefix, "bin", "formpad")
                self.assertTrue(os.stat(program).st_mode & stat.S_IXOTH)
                self.assertTrue(subprocess.run([program, "--version"], capture_output=True,
                                               text=True).stdout.startswith("formpad "))
            plain_program = os.path.join(plain, "bin", "formpad")
            stripped_program = os.path.join(stripped, "bin", "formpad")
            self.assertIn(".debug_info", debug_sections(plain_program))
            self.assertEqual(debug_sections(stripped_program), [])
            self.assertLess(os.path.getsize(stripped_program), os.path.getsize(plain_program))

            tree.must_make("root", "uninstall", "PREFIX=" + plain)
            self.assertEqual(files_under(plain), [])
            self.assert_untouched(tree, built)

            # A source changed since make: install says so and copies nothing.
            # (Past the program's time even where times are whole seconds.)
            built_at = os.stat(os.path.join(tree.src, "build", "formpad")).st_mtime
            time.sleep(max(0.0, built_at + 1.1 - time.time()))
            subprocess.run([*tree.switch_user, "touch", "console/title_box.cpp"], cwd=tree.src,
                           check=True)
            edited = snapshot(tree.src)
            code, out, err = tree.make("root", "install", "PREFIX=" + tree.prefix("stale"))
            self.assertNotEqual(code, 0, out + err)
            self.assertIn("make install: console/title_box.cpp is newer than build/formpad.", err)
            self.assertIn("Run make first, as yourself", err)
            self.assertFalse(os.path.exists(tree.prefix("stale")))
            self.assert_untouched(tree, edited)

            tree.must_make("user", timeout=BUILD_TIMEOUT)
            tree.must_make("root", "install", "PREFIX=" + tree.prefix("again"))
            self.assertEqual(tree.owned_by_root(), [])
            tree.must_make("user", "clean")
            self.assertFalse(os.path.exists(os.path.join(tree.src, "build")))
            self.assertEqual(tree.owned_by_root(), [])


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    SOURCE = os.path.abspath(sys.argv[1])
    if root_prefix() is None:
        print("skipped: this test runs make install as root, and this user is not root and "
              "cannot use sudo -n; run the tests as root, as CI does, to check it", file=sys.stderr)
        sys.exit(SKIPPED)
    unittest.main(argv=sys.argv[:1], verbosity=2)
