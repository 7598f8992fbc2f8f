#!/usr/bin/env python3
"""The real binary's --help, --version and refusals, as a shell script or a
package's post-install check would see them: with no terminal at all, and on
a terminal the program must leave alone; and the help against the manual page.

    command_line_test.py <formpad binary> <project version>
"""

import os
import pty
import re
import resource
import select
import shutil
import subprocess
import sys
import tempfile
import termios
import unittest

BINARY = None
VERSION = None
MAN_PAGE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs", "formpad.1")

# A printer form of the help: a line of the Printers list, the form up to the
# gap before its meaning.
PRINTER_FORM = re.compile(r"^  (FORMPAD_LPT[1-3]=.+?|unset\b.+?)(?:  |$)")


def environment():
    """No printer or terminal settings from the caller, and no TERM: the
    answers must not depend on either."""
    return {key: value for key, value in os.environ.items()
            if not key.startswith(("FORMPAD_", "LC_")) and key not in ("TERM", "ESCDELAY")}


def run_without_terminal(arguments, settings=None):
    """(exit code, stdout, stderr, files left in the working directory)."""
    with tempfile.TemporaryDirectory() as directory:
        done = subprocess.run([BINARY, *arguments], stdin=subprocess.DEVNULL,
                              capture_output=True, cwd=directory,
                              env={**environment(), **(settings or {})}, timeout=10)
        return done.returncode, done.stdout, done.stderr, sorted(os.listdir(directory))


def run_on_terminal(arguments, settings=None, open_files=None):
    """(exit code, every byte the terminal received, whether its modes are as
    they were) with stdin, stdout and stderr all on one pseudo-terminal, and
    at most open_files descriptors open, when given."""
    master, slave = pty.openpty()
    try:
        before = termios.tcgetattr(slave)
        with tempfile.TemporaryDirectory() as directory:
            limit = None
            if open_files is not None:
                def limit():
                    resource.setrlimit(resource.RLIMIT_NOFILE, (open_files, open_files))
            process = subprocess.Popen([BINARY, *arguments], stdin=slave, stdout=slave,
                                       stderr=slave, cwd=directory, preexec_fn=limit,
                                       env={**environment(), "TERM": "xterm",
                                            **(settings or {})})
            received = b""
            while True:
                ready, _, _ = select.select([master], [], [], 0.2)
                if ready:
                    received += os.read(master, 65536)
                elif process.poll() is not None:
                    break
            exit_code = process.wait(timeout=10)
            unchanged = termios.tcgetattr(slave) == before
            left = sorted(os.listdir(directory))
        return exit_code, received, unchanged, left
    finally:
        os.close(master)
        os.close(slave)


class WithoutATerminal(unittest.TestCase):
    def test_help_is_the_usage_on_stdout(self):
        code, out, err, left = run_without_terminal(["--help"])
        self.assertEqual((code, err, left), (0, b"", []))
        usage = out.decode("ascii")
        self.assertTrue(usage.startswith("Usage: formpad [--help | --version]\n"), usage)
        for named in ("FORMPAD_LPT1", "FORMPAD_LPT1_STATUS", "ESCDELAY", "/dev/usb/lp0",
                      "|lp -d QUEUE -o raw", "lpt1.prn", "Exit status", "CUPS_SERVER",
                      "FORMPAD_MARGIN", "Printer LPTn not ready", "error 152", "error 159",
                      "error 160", "error 162"):
            self.assertIn(named, usage)

    def test_every_printer_form_of_the_help_is_in_the_manual_page(self):
        usage = run_without_terminal(["--help"])[1].decode("ascii")
        forms = [match.group(1) for match in map(PRINTER_FORM.match, usage.splitlines()) if match]
        # A CUPS queue leads; a list cut short by a change of layout fails here.
        self.assertEqual(forms[:2], ["FORMPAD_LPT1=cups:QUEUE", "FORMPAD_LPT1=cups:"], forms)
        self.assertGreaterEqual(len(forms), 6, forms)
        if shutil.which("groff") is None:
            self.fail("groff is not installed: install groff-base (scripts/install-deps.sh --test)")
        # As the reader sees it: escapes such as \- and \(aq rendered, no
        # line broken or word hyphenated.
        page = subprocess.run(["groff", "-man", "-Tascii", "-rLL=500n", "-rHY=0", "-P-cbou",
                               MAN_PAGE], capture_output=True, text=True, check=True,
                              timeout=30).stdout
        for form in forms:
            with self.subTest(form):
                self.assertIn(form, page)

    def test_version_is_the_projects_version(self):
        self.assertEqual(run_without_terminal(["--version"]),
                         (0, ("formpad %s\n" % VERSION).encode(), b"", []))

    def test_a_refused_argument_is_named_on_stderr_with_exit_code_2(self):
        for arguments, named in ((["--bogus"], b"unknown option '--bogus'"),
                                 (["-h"], b"unknown option '-h'"),
                                 (["forms.txt", "--help"], b"unexpected argument 'forms.txt'")):
            with self.subTest(arguments):
                code, out, err, left = run_without_terminal(arguments)
                self.assertEqual((code, out, left), (2, b"", []))
                self.assertEqual(err, b"formpad: " + named +
                                 b"\nTry 'formpad --help' for more information.\n")

    def test_a_margin_it_cannot_use_is_refused_with_exit_code_2(self):
        for value, shown in (("abc", "abc"), ("100", "100"), ("-1", "-1"), ("4x", "4x"),
                             ("\x1b[2J\a", "\\x1b[2J\\x07")):
            with self.subTest(value):
                code, out, err, left = run_without_terminal([], {"FORMPAD_MARGIN": value})
                self.assertEqual((code, out, left), (2, b"", []))
                self.assertEqual(err.decode(), "formpad: FORMPAD_MARGIN must be a whole number "
                                               "from 0 to 99, not '%s'\n" % shown)

    def test_without_arguments_it_still_wants_a_terminal(self):
        code, out, err, left = run_without_terminal([])
        self.assertEqual((code, out, left), (1, b"", []))
        self.assertIn(b"needs a terminal", err)

    def test_help_that_cannot_be_written_fails(self):
        with open("/dev/full", "wb") as full:
            done = subprocess.run([BINARY, "--help"], stdin=subprocess.DEVNULL, stdout=full,
                                  stderr=subprocess.DEVNULL, env=environment(), timeout=10)
        self.assertNotEqual(done.returncode, 0)


class OnATerminal(unittest.TestCase):
    """Nothing but the text reaches the terminal: no screen set-up, no mode
    switched, no printer file opened."""

    def test_help_and_version_write_only_their_text(self):
        for argument in ("--help", "--version"):
            with self.subTest(argument):
                _, text, _, _ = run_without_terminal([argument])
                code, received, unchanged, left = run_on_terminal([argument])
                self.assertEqual((code, unchanged, left), (0, True, []))
                self.assertEqual(received, text.replace(b"\n", b"\r\n"))

    def test_too_few_file_descriptors_are_told_as_such(self):
        # With the terminal's three, 4 and 5 leave too few to start: no abort,
        # and not a terminal type it cannot use.
        for open_files, free in ((4, 1), (5, 2)):
            with self.subTest(open_files=open_files):
                code, received, unchanged, left = run_on_terminal([], open_files=open_files)
                self.assertEqual((code, unchanged, left), (70, True, []))
                self.assertEqual(received, b"formpad: too few file descriptors to start: it needs "
                                           b"3 free and has %d (Too many open files); raise the "
                                           b"limit with ulimit -n\r\n" % free)

    def test_a_refused_argument_writes_only_its_two_lines(self):
        code, received, unchanged, left = run_on_terminal(["--bogus"])
        self.assertEqual((code, unchanged, left), (2, True, []))
        self.assertEqual(received, b"formpad: unknown option '--bogus'\r\n"
                                   b"Try 'formpad --help' for more information.\r\n")

    def test_a_refused_terminal_type_writes_only_its_line_with_control_bytes_escaped(self):
        # "\udc9b" is how the environment is handed the lone byte 9B.
        code, received, unchanged, left = run_on_terminal(
            [], {"TERM": "vt\x1b]0;owned\a\n\x9b\udc9b100"})
        self.assertEqual((code, unchanged, left), (1, True, []))
        self.assertEqual(received, b'formpad: cannot use the terminal type '
                                   b'"vt\\x1b]0;owned\\x07\\x0a\\xc2\\x9b\\x9b100"\r\n')

    def test_a_refused_margin_writes_only_its_line(self):
        code, received, unchanged, left = run_on_terminal([], {"FORMPAD_MARGIN": "1\x1b[2J00"})
        self.assertEqual((code, unchanged, left), (2, True, []))
        self.assertEqual(received, b"formpad: FORMPAD_MARGIN must be a whole number from 0 to 99, "
                                   b"not '1\\x1b[2J00'\r\n")


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    BINARY, VERSION = os.path.abspath(sys.argv[1]), sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
