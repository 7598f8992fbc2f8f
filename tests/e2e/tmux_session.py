"""Drives formpad inside a private tmux server, the way a user at an 80x25
terminal would: keys go in through send-keys, the screen comes back through
capture-pane, with reverse video recovered from the SGR escapes.

Standard library only, so the end-to-end tests need nothing but python3 and
tmux.
"""

import os
import re
import secrets
import shlex
import shutil
import subprocess
import sys
import tempfile
import time
import traceback

COLUMNS = 80
ROWS = 25
DEFAULT_TIMEOUT = 5.0
POLL_INTERVAL = 0.02

TERMINFO_DIRS = ("/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo",
                 os.path.expanduser("~/.terminfo"))


def pick_terminal_type():
    """tmux's own entry when it is installed, else the classic screen one."""
    for name in ("tmux-256color", "screen"):
        for directory in TERMINFO_DIRS:
            for initial in (name[0], format(ord(name[0]), "x")):
                if os.path.exists(os.path.join(directory, initial, name)):
                    return name
    return "screen"


def clean_environment(extra=None):
    """The caller's environment without anything that would steer formpad or
    tmux behind the test's back, in a UTF-8 locale."""
    env = {
        key: value
        for key, value in os.environ.items()
        if not key.startswith(("FORMPAD_", "LC_", "TMUX")) and key != "ESCDELAY"
    }
    env["LANG"] = "C.UTF-8"
    env.update(extra or {})
    return env


# --- reading the screen -----------------------------------------------------

SGR_PATTERN = re.compile(r"\x1b\[([0-9;:]*)m")
OTHER_ESCAPE = re.compile(r"\x1b(\[[0-?]*[ -/]*[@-~]|\][^\x07\x1b]*(\x07|\x1b\\)|.)")


def apply_sgr(parameters, reverse):
    """The reverse-video state after one SGR sequence; colour arguments of 38,
    48 and 58 are skipped so that a 7 inside them is not taken for reverse."""
    codes = [int(code.split(":")[0] or 0) for code in parameters.split(";")]
    index = 0
    while index < len(codes):
        code = codes[index]
        if code in (38, 48, 58) and ":" not in parameters.split(";")[index]:
            kind = codes[index + 1] if index + 1 < len(codes) else 0
            index += {5: 3, 2: 5}.get(kind, 2)
            continue
        if code == 7:
            reverse = True
        elif code in (0, 27):
            reverse = False
        index += 1
    return reverse


def parse_attributed_line(line, reverse=False):
    """One captured row as a list of (character, reversed) cells, and the
    reverse state carried into the next row."""
    cells = []
    position = 0
    while position < len(line):
        if line[position] == "\x1b":
            sgr = SGR_PATTERN.match(line, position)
            if sgr:
                reverse = apply_sgr(sgr.group(1), reverse)
                position = sgr.end()
                continue
            other = OTHER_ESCAPE.match(line, position)
            position = other.end() if other else position + 1
            continue
        cells.append((line[position], reverse))
        position += 1
    return cells, reverse


def parse_attributed_screen(text):
    """capture-pane -p -e -N output as ROWS rows of COLUMNS cells."""
    rows = []
    reverse = False
    for line in text.split("\n")[:ROWS]:
        cells, reverse = parse_attributed_line(line, reverse)
        cells = cells[:COLUMNS]
        cells += [(" ", False)] * (COLUMNS - len(cells))
        rows.append(cells)
    while len(rows) < ROWS:
        rows.append([(" ", False)] * COLUMNS)
    return rows


def reverse_stretches(cells):
    """The reversed runs of a row as (first column, text), columns 1-based."""
    stretches = []
    start = None
    for column, (_, reverse) in enumerate(cells + [(" ", False)], start=1):
        if reverse and start is None:
            start = column
        elif not reverse and start is not None:
            stretches.append((start, "".join(c for c, _ in cells[start - 1:column - 1])))
            start = None
    return stretches


# --- the session ------------------------------------------------------------


class Session:
    """formpad (or any command) running in an 80x25 pane (or one of `size`,
    columns and rows) of a tmux server of its own. The pane outlives the
    program, so its last screen can be read; the exit code goes to a file
    instead of the pane, where printing it would scroll the screen.

    work_dir is the program's working directory, empty at start, so a test
    sees exactly the files the program made there. Harness files (exit code,
    stderr, terminal modes) live beside it in harness_dir. With
    log_from_start, every byte the program writes is kept (see log_output)
    from its very first.
    """

    TARGET = "formpad"

    def __init__(self, binary, env=None, command=None, size=(COLUMNS, ROWS),
                 log_from_start=False):
        self.binary = binary
        self.size = size
        self.log_from_start = log_from_start
        self.extra_env = dict(env or {})
        self.command = command
        self.root = tempfile.mkdtemp(prefix="formpad-e2e-")
        self.work_dir = os.path.join(self.root, "work")
        self.harness_dir = os.path.join(self.root, "harness")
        os.mkdir(self.work_dir)
        os.mkdir(self.harness_dir)
        self.socket = "formpad-e2e-%d-%s" % (os.getpid(), secrets.token_hex(4))
        self.env = clean_environment(self.extra_env)
        self.started = False
        self.socket_path = None

    def harness_file(self, name):
        return os.path.join(self.harness_dir, name)

    # tmux plumbing

    def tmux(self, *args, check=True):
        result = subprocess.run(
            ["tmux", "-u", "-L", self.socket, "-f", "/dev/null", *args],
            env=self.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            text=True, timeout=DEFAULT_TIMEOUT)
        if check and result.returncode != 0:
            raise RuntimeError("tmux %s failed: %s" % (" ".join(args), result.stderr.strip()))
        return result.stdout

    def shell_line(self):
        """Terminal modes before and after, the program with its stderr in a
        file, then the exit code written where the test can wait for it
        (renamed into place, so it is never read half written)."""
        program = self.command or shlex.quote(self.binary)
        h = self.harness_file
        return (
            "stty -g > %s 2>/dev/null; %s 2> %s; rc=$?; stty -g > %s 2>/dev/null; "
            "echo $rc > %s && mv %s %s; exec sleep 600" % (
                shlex.quote(h("stty.before")), program, shlex.quote(h("stderr")),
                shlex.quote(h("stty.after")), shlex.quote(h("rc.tmp")),
                shlex.quote(h("rc.tmp")), shlex.quote(h("rc"))))

    def start(self):
        bell_log = shlex.quote(self.harness_file("bells"))
        self.started = True
        # In the same command list as new-session, the pipe is in place before
        # tmux reads the pane's first byte.
        logging = [";", *self.pipe_pane_command()] if self.log_from_start else []
        self.tmux(
            "start-server", ";",
            "set-option", "-g", "default-terminal", pick_terminal_type(), ";",
            "set-option", "-g", "status", "off", ";",
            "set-option", "-g", "monitor-bell", "on", ";",
            "set-hook", "-g", "alert-bell", "run-shell 'echo bell >> %s'" % bell_log, ";",
            "new-session", "-d", "-x", str(self.size[0]), "-y", str(self.size[1]),
            "-s", self.TARGET, "-c", self.work_dir, "sh -c %s" % shlex.quote(self.shell_line()),
            *logging)
        self.socket_path = self.pane_format("#{socket_path}")
        return self

    def close(self):
        if self.started:
            self.tmux("kill-server", check=False)
            # tmux leaves the socket file behind when its server is killed.
            if self.socket_path and os.path.basename(self.socket_path) == self.socket:
                try:
                    os.unlink(self.socket_path)
                except OSError:
                    pass
        shutil.rmtree(self.root, ignore_errors=True)

    def __enter__(self):
        try:
            return self.start()
        except BaseException:
            self.close()
            raise

    def __exit__(self, *exc):
        self.close()
        return False

    # typing

    def send_keys(self, *keys):
        """tmux key names: Escape, Enter, PageDown, PageUp, F1, C-Home, M-q."""
        self.tmux("send-keys", "-t", self.TARGET, *keys)

    def type_text(self, text):
        self.tmux("send-keys", "-t", self.TARGET, "-l", text)

    def pipe_pane_command(self):
        return ["pipe-pane", "-O", "-t", self.TARGET,
                "cat >> %s" % shlex.quote(self.harness_file("output"))]

    def log_output(self):
        """From now on copies every byte the program writes to the terminal
        into a harness file, for what capture-pane cannot show, such as the
        cursor's shape."""
        self.tmux(*self.pipe_pane_command())

    def resize(self, columns, rows):
        """The pane's new size, as when the user drags the window's edge."""
        self.tmux("resize-window", "-t", self.TARGET, "-x", str(columns), "-y", str(rows))

    def output_bytes(self):
        try:
            with open(self.harness_file("output"), "rb") as output:
                return output.read()
        except FileNotFoundError:
            return b""

    # looking

    def lines(self):
        """The visible screen as ROWS strings of COLUMNS characters."""
        text = self.tmux("capture-pane", "-p", "-N", "-t", self.TARGET)
        rows = [line.rstrip("\n")[:COLUMNS].ljust(COLUMNS) for line in text.split("\n")[:ROWS]]
        return rows + [" " * COLUMNS] * (ROWS - len(rows))

    def history_text(self):
        """Everything the pane holds, scrolled-off lines included."""
        return self.tmux("capture-pane", "-p", "-J", "-S", "-", "-t", self.TARGET)

    def cells(self):
        """The visible screen as rows of (character, reversed) cells."""
        return parse_attributed_screen(
            self.tmux("capture-pane", "-p", "-e", "-N", "-t", self.TARGET))

    def pane_format(self, fmt):
        return self.tmux("display-message", "-p", "-t", self.TARGET, fmt).strip()

    def cursor(self):
        """Cursor position as 1-based (column, row)."""
        x, y = self.pane_format("#{cursor_x} #{cursor_y}").split()
        return int(x) + 1, int(y) + 1

    def bell_count(self):
        try:
            with open(self.harness_file("bells")) as log:
                return sum(1 for _ in log)
        except FileNotFoundError:
            return 0

    def stderr_text(self):
        try:
            with open(self.harness_file("stderr"), errors="replace") as err:
                return err.read()
        except FileNotFoundError:
            return ""

    def terminal_modes(self):
        """stty -g before the program started and after it ended."""
        def read(name):
            with open(self.harness_file(name)) as modes:
                return modes.read().strip()
        return read("stty.before"), read("stty.after")

    # waiting

    def describe(self):
        try:
            screen = self.lines()
            cursor = self.cursor()
        except Exception as error:  # the server may be gone already
            return "(screen unavailable: %s)" % error
        numbered = ["%2d|%s|" % (row, line) for row, line in enumerate(screen, start=1)]
        return "screen, cursor at column %d row %d:\n%s" % (cursor + ("\n".join(numbered),))

    def wait_until(self, predicate, what, timeout=DEFAULT_TIMEOUT):
        """Polls predicate until it returns something true and returns that."""
        deadline = time.monotonic() + timeout
        while True:
            value = predicate()
            if value:
                return value
            if time.monotonic() > deadline:
                raise AssertionError("timed out after %.1fs waiting for %s\n%s"
                                     % (timeout, what, self.describe()))
            time.sleep(POLL_INTERVAL)

    def wait_for_rows(self, expected, what, timeout=DEFAULT_TIMEOUT):
        """Waits until every row in expected ({row: text}, 1-based) shows
        exactly that text, trailing blanks ignored; reports the rows that
        differ when it gives up."""
        def matches():
            screen = self.lines()
            return all(screen[row - 1].rstrip() == text.rstrip() for row, text in expected.items())
        try:
            self.wait_until(matches, what, timeout)
        except AssertionError:
            screen = self.lines()
            differences = [
                "row %d\n  expected |%s|\n  shown    |%s|" % (row, text.rstrip(), screen[row - 1].rstrip())
                for row, text in sorted(expected.items()) if screen[row - 1].rstrip() != text.rstrip()]
            raise AssertionError("timed out waiting for %s\n%s\n%s"
                                 % (what, "\n".join(differences), self.describe())) from None

    # The program rings the bell for a tone only after a spell without tones
    # (so that a buzz of five short tones rings once); a test that counts
    # beeps lets such a spell pass before the key that should beep.
    BELL_QUIET_SPELL = 0.2

    def expect_bell(self, action, what, timeout=DEFAULT_TIMEOUT):
        """Runs action (which sends the keys) after a quiet spell and waits
        until the bell has rung once more."""
        time.sleep(self.BELL_QUIET_SPELL)
        bells = self.bell_count()
        action()
        self.wait_until(lambda: self.bell_count() > bells, "a beep after " + what, timeout)

    def wait_for_exit(self, timeout=DEFAULT_TIMEOUT):
        """The program's exit code, once the shell has written it."""
        path = self.harness_file("rc")
        self.wait_until(lambda: os.path.exists(path), "the program to end", timeout)
        with open(path) as rc:
            return int(rc.read().strip())

    def exited(self):
        return os.path.exists(self.harness_file("rc"))


# --- a tiny test runner -----------------------------------------------------


class Skipped(Exception):
    """Raised by a test that cannot run here, such as one needing a program
    that is not installed; the reason is printed and the test counted apart."""


def run_tests(tests, argv=None):
    """Runs each test(binary) in turn, prints one line per test and a closing
    "N passed, M failed" (", K skipped" when any were); the exit code is 0
    only when none failed."""
    argv = sys.argv if argv is None else argv
    if len(argv) != 2:
        print("usage: %s <path-to-formpad-binary>" % argv[0], file=sys.stderr)
        return 2
    binary = os.path.abspath(argv[1])
    if shutil.which("tmux") is None:
        print("tmux is not installed")
        print("0 passed, %d failed" % len(tests))
        return 1
    passed = failed = skipped = 0
    for test in tests:
        try:
            test(binary)
        except Skipped as reason:
            skipped += 1
            print("skip %s: %s" % (test.__name__, reason), flush=True)
        except Exception:
            failed += 1
            print("FAIL %s\n%s" % (test.__name__, traceback.format_exc()), flush=True)
        else:
            passed += 1
            print("ok   %s" % test.__name__, flush=True)
    print("%d passed, %d failed%s" % (passed, failed, ", %d skipped" % skipped if skipped else ""))
    return 0 if failed == 0 else 1
