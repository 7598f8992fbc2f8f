"""What a user's terminal receives from formpad, and how soon: the real binary
on a fresh 80x25 pseudo-terminal, driven by keys as xterm sends them, each
figure the median of a few runs.

    python3 -B bench/terminal_output.py build-bench/formpad [--runs N]

A measurement, not a test: it prints a table and checks nothing. Standard
library only, like the end-to-end tests.
"""

import errno
import fcntl
import os
import re
import select
import signal
import statistics
import struct
import sys
import tempfile
import termios
import time

COLUMNS, ROWS = 80, 25
DEFAULT_RUNS = 5
# Long enough to tell a finished screen from one still being written, on a
# machine that is busy building something else.
SCREEN_QUIET = 0.050
# After a typed character: one update, written in one go, so a shorter wait.
KEY_QUIET = 0.015
# Far beyond anything the program needs; only there to stop a hung run.
TIMEOUT = 10.0

START_SCREEN_MARK = "Quit or Esc"  # the command line, the last row painted
QUIT_QUESTION_MARK = "(y/[n])"

# The program leaves the keypad in its normal mode, so these are what xterm
# sends for the keys.
HOME, PAGE_DOWN, F1, ESC = b"\x1b[H", b"\x1b[6~", b"\x1bOP", b"\x1b"

TYPED_CHARACTERS = 200
FIELD_WIDTH = 32  # the payer's name, where the cursor stands at start
WORDS = ("Acme Widget Supply Company of Springfield Illinois "
         "Northern Regional Distribution Office ").split()

TERMINFO_DIRS = (os.environ.get("TERMINFO", ""), os.path.expanduser("~/.terminfo"),
                 "/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo")

ESCAPE_PATTERN = re.compile(rb"\x1b(\[[0-?]*[ -/]*[@-~]|\][^\x07\x1b]*(\x07|\x1b\\)|[()*+].|O.|.)"
                            rb"|[\x00-\x1f]", re.DOTALL)


def terminal_type():
    """xterm-256color, or plain xterm where only that entry is installed."""
    for name in ("xterm-256color", "xterm"):
        for directory in filter(None, TERMINFO_DIRS):
            for initial in (name[0], format(ord(name[0]), "x")):
                if os.path.exists(os.path.join(directory, initial, name)):
                    return name
    return "xterm"


def environment(term):
    """The caller's environment without what would steer formpad (its printers,
    its Esc delay, a locale or a size that overrides the terminal's own)."""
    env = {
        key: value
        for key, value in os.environ.items()
        if not key.startswith(("FORMPAD_", "LC_")) and key not in ("ESCDELAY", "LINES", "COLUMNS")
    }
    env.update(TERM=term, LANG="C.UTF-8")
    return env


def visible_text(data):
    """The characters among the escape sequences, which is enough to find a
    text written in one stretch whatever attributes it changes on the way."""
    return ESCAPE_PATTERN.sub(b"", bytes(data)).decode("utf-8", "replace")


def exec_in_terminal(slave, binary, directory, env):
    """In the child: the pseudo-terminal as controlling terminal and stdio."""
    try:
        os.setsid()
        fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
        for fd in (0, 1, 2):
            os.dup2(slave, fd)
        os.close(slave)
        os.chdir(directory)
        os.execve(binary, [binary], env)
    except BaseException as error:  # nothing may unwind into the parent's code
        os.write(2, ("cannot start %s: %s\r\n" % (binary, error)).encode())
    finally:
        os._exit(127)


class Terminal:
    """formpad on a pseudo-terminal of its own, everything it writes kept with
    the time the last of it arrived."""

    def __init__(self, binary, directory, env):
        self.master, slave = os.openpty()
        try:
            fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, 0, 0))
            self.started = time.perf_counter()
            self.pid = os.fork()
            if self.pid == 0:
                exec_in_terminal(slave, binary, directory, env)
        finally:
            os.close(slave)
        self.output = bytearray()
        self.last_output = self.started
        self.closed = False
        self.status = None

    def send(self, data):
        os.write(self.master, data)
        return time.perf_counter()

    def read(self, timeout):
        """Takes whatever output arrives within timeout seconds."""
        if self.closed:
            time.sleep(max(0.0, min(timeout, 0.001)))
            return
        ready, _, _ = select.select([self.master], [], [], max(0.0, timeout))
        if not ready:
            return
        try:
            data = os.read(self.master, 65536)
        except OSError as error:
            if error.errno != errno.EIO:  # EIO: the last slave descriptor is closed
                raise
            data = b""
        if data:
            self.output += data
            self.last_output = time.perf_counter()
        else:
            self.closed = True

    def wait_for_text(self, text, since):
        """Reads until text shows in the output written after offset since."""
        deadline = time.perf_counter() + TIMEOUT
        while text not in visible_text(self.output[since:]):
            if self.closed or time.perf_counter() > deadline:
                raise RuntimeError("formpad never showed %r; it wrote %r"
                                   % (text, bytes(self.output[-400:])))
            self.read(deadline - time.perf_counter())

    def wait_for_quiet(self, since, quiet):
        """Reads until output written after offset since has been followed by
        quiet seconds of silence; gives up on output that never comes. Returns
        the bytes written and whether there were any."""
        first_deadline = time.perf_counter() + TIMEOUT
        while not self.closed:
            now = time.perf_counter()
            if len(self.output) > since:
                if now - self.last_output >= quiet:
                    break
                self.read(self.last_output + quiet - now)
            elif now >= first_deadline:
                break
            else:
                self.read(first_deadline - now)
        return len(self.output) - since

    def wait_for_exit(self):
        """Reads until the program has exited; returns when it was reaped."""
        deadline = time.perf_counter() + TIMEOUT
        while time.perf_counter() < deadline:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid != 0:
                self.status = status
                return time.perf_counter()
            self.read(0.001)
        raise RuntimeError("formpad did not exit")

    def close(self):
        """Ends the program if it is still running, and the terminal."""
        if self.status is None:
            self.stop()
        os.close(self.master)

    def stop(self):
        for sig, grace in ((signal.SIGTERM, 1.0), (signal.SIGKILL, TIMEOUT)):
            try:
                os.kill(self.pid, sig)
            except ProcessLookupError:
                pass
            deadline = time.perf_counter() + grace
            while time.perf_counter() < deadline:
                pid, status = os.waitpid(self.pid, os.WNOHANG)
                if pid != 0:
                    self.status = status
                    return
                self.read(0.01)


def press(terminal, key, quiet):
    """One key and what it makes the program write: (bytes, seconds from the
    key to the last of them)."""
    since = len(terminal.output)
    sent = terminal.send(key)
    written = terminal.wait_for_quiet(since, quiet)
    return written, (terminal.last_output - sent) if written else None


def typing_keys():
    """TYPED_CHARACTERS characters of words, with Home whenever the next word
    would run past the end of the field, so the cursor never hits its end."""
    keys, typed, position = [], 0, 0
    while True:
        for word in WORDS:
            word += " "
            if position + len(word) > FIELD_WIDTH:
                keys.append(HOME)
                position = 0
            for character in word:
                if typed == TYPED_CHARACTERS:
                    return keys
                keys.append(character.encode())
                typed += 1
                position += 1


def measure_start(terminal, figures):
    terminal.wait_for_text(START_SCREEN_MARK, 0)
    figures["start screen bytes"] = terminal.wait_for_quiet(0, SCREEN_QUIET)
    figures["start screen time"] = (terminal.last_output - terminal.started) * 1000


def measure_typing(terminal, figures):
    character_bytes, home_bytes, latencies, homes = 0, 0, [], 0
    for key in typing_keys():
        written, latency = press(terminal, key, KEY_QUIET)
        if key == HOME:
            home_bytes += written
            homes += 1
        else:
            character_bytes += written
            if latency is not None:
                latencies.append(latency)
    figures["typed character bytes"] = character_bytes / TYPED_CHARACTERS
    figures["typed character time"] = statistics.median(latencies) * 1000 if latencies else 0.0
    figures["Home bytes"] = home_bytes / homes if homes else 0.0


def measure_screen_key(terminal, figures, key, name):
    written, latency = press(terminal, key, SCREEN_QUIET)
    figures[name + " bytes"] = written
    figures[name + " time"] = (latency or 0.0) * 1000


def measure_quit(terminal, figures):
    since = len(terminal.output)
    sent = terminal.send(ESC)
    terminal.wait_for_text(QUIT_QUESTION_MARK, since)
    terminal.send(b"y")
    exited = terminal.wait_for_exit()
    figures["Esc y to exit time"] = (exited - sent) * 1000
    figures["Esc y to exit bytes"] = len(terminal.output) - since


def measure_run(binary, env):
    figures = {}
    with tempfile.TemporaryDirectory(prefix="formpad-bench-") as directory:
        terminal = Terminal(binary, directory, env)
        try:
            measure_start(terminal, figures)
            measure_typing(terminal, figures)
            measure_screen_key(terminal, figures, PAGE_DOWN, "PgDn")
            measure_screen_key(terminal, figures, F1, "F1")
            # Back to the data screen, so that Esc asks the quit question.
            measure_screen_key(terminal, figures, ESC, "Esc from help")
            measure_quit(terminal, figures)
        finally:
            terminal.close()
    return figures


TABLE = (
    ("start to start screen", "start screen time", "ms"),
    ("start screen", "start screen bytes", "bytes"),
    ("typed character in a field", "typed character bytes", "bytes/char"),
    ("typed character to its echo", "typed character time", "ms"),
    ("Home in a field", "Home bytes", "bytes"),
    ("PgDn, next data screen", "PgDn bytes", "bytes"),
    ("PgDn to its screen", "PgDn time", "ms"),
    ("F1, help page", "F1 bytes", "bytes"),
    ("F1 to its page", "F1 time", "ms"),
    ("Esc from help page", "Esc from help bytes", "bytes"),
    ("Esc y to exit", "Esc y to exit time", "ms"),
    ("Esc y, prompt and exit", "Esc y to exit bytes", "bytes"),
)


def print_table(runs, term):
    print("formpad on a %dx%d pty, TERM=%s, median of %d runs" % (COLUMNS, ROWS, term, len(runs)))
    print("%-30s %10s  %s" % ("figure", "value", "unit"))
    for label, name, unit in TABLE:
        value = statistics.median(run[name] for run in runs)
        if unit == "bytes":
            shown = "%d" % round(value)
        else:
            shown = ("%.2f" if value < 10 else "%.1f") % value
        print("%-30s %10s  %s" % (label, shown, unit))


def parse_arguments(arguments):
    if len(arguments) == 2:
        return arguments[1], DEFAULT_RUNS
    if len(arguments) == 4 and arguments[2] == "--runs" and arguments[3].isdigit():
        return arguments[1], max(1, int(arguments[3]))
    sys.exit("usage: %s FORMPAD-BINARY [--runs N]" % arguments[0])


def main():
    binary, count = parse_arguments(sys.argv)
    binary = os.path.abspath(binary)
    if not os.access(binary, os.X_OK):
        sys.exit("%s: no such program" % binary)
    # A TERM or HUP must still end the child: let it unwind through close().
    for sig in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(sig, lambda number, frame: sys.exit(128 + number))
    term = terminal_type()
    env = environment(term)
    try:
        runs = [measure_run(binary, env) for _ in range(count)]
    except (RuntimeError, OSError) as error:
        sys.exit("terminal_output: %s" % error)
    print_table(runs, term)


if __name__ == "__main__":
    main()
