"""Drives formpad inside a real terminal emulator the way a user at a desktop
would: a private X server (Xvfb), the emulator started as it comes (a clean
HOME, no X resources) at 80x25, keys pressed through the X server with
xdotool. Nothing of the screen comes back; what the program does is read from
the files it writes, the printer file and the exit code.

Standard library only, like tmux_session.
"""

import os
import select
import shlex
import shutil
import signal
import subprocess
import tempfile
import time

from tmux_session import COLUMNS, ROWS, POLL_INTERVAL, clean_environment

# A loaded machine starts a GTK terminal in seconds, not milliseconds; these
# bound how long a test may hang, they are not how long it takes.
START_TIMEOUT = 20.0
DEFAULT_TIMEOUT = 10.0
STOP_TIMEOUT = 5.0

# xdotool's pause between two keys, in milliseconds: a fast typist's pace,
# and longer than the program's ESCDELAY (25 ms). A lone Esc still wants a
# pause of its own after it: an emulator busy drawing may pass on two keys
# at once.
KEY_DELAY_MS = 40

# The screen of the X server; roomy enough for any 80x25 window.
SCREEN_GEOMETRY = "1600x1200x24"


class Terminal:
    """One emulator: its Debian package, the names its binary goes by, and
    how its command line asks for 80x25 and a program to run."""

    def __init__(self, name, package, binaries, geometry):
        self.name = name
        self.package = package
        self.binaries = binaries
        self.geometry = geometry

    def binary(self):
        return next((path for path in map(shutil.which, self.binaries) if path), None)

    def command(self, program):
        # Every one of them takes the program to run after -e, last.
        return [self.binary(), *self.geometry, "-e", program]


SIZE = "%dx%d" % (COLUMNS, ROWS)
TERMINALS = [
    Terminal("xterm", "xterm", ("xterm",), ("-geometry", SIZE)),
    Terminal("urxvt", "rxvt-unicode", ("urxvt",), ("-geometry", SIZE)),
    Terminal("st", "stterm", ("st", "stterm"), ("-g", SIZE)),
    Terminal("sakura", "sakura", ("sakura",), ("--columns", str(COLUMNS), "--rows", str(ROWS))),
]

TOOLS = {"Xvfb": "xvfb", "xdotool": "xdotool"}


# Keysyms for the characters that are not their own keysym.
CHARACTER_KEYSYMS = {" ": "space", ",": "comma", ".": "period", "-": "minus", "^": "asciicircum",
                     "$": "dollar", "&": "ampersand", "#": "numbersign", "/": "slash"}


def keysyms_for(text):
    """The keys that type text: xdotool's own `type` cannot be followed by
    another command in the same run."""
    return [character if character.isascii() and character.isalnum()
            else CHARACTER_KEYSYMS[character] for character in text]


def missing_packages(terminal):
    """The Debian packages a run in this terminal lacks, empty when it can run."""
    missing = [package for tool, package in TOOLS.items() if shutil.which(tool) is None]
    if terminal.binary() is None:
        missing.append(terminal.package)
    return missing


# Variables that would let the desktop the tests run from leak into the
# emulator: its display, its resources and settings, its session bus, the
# terminal it runs in.
FOREIGN_VARIABLES = ("DISPLAY", "XAUTHORITY", "XENVIRONMENT", "XAPPLRESDIR", "XFILESEARCHPATH",
                     "XUSERFILESEARCHPATH", "XCURSOR_", "XDG_", "DBUS_", "SESSION_MANAGER",
                     "WAYLAND_", "GTK_", "GDK_", "QT_", "TERM", "COLORTERM", "VTE_", "WINDOWID",
                     "XTERM_", "COLUMNS", "LINES")


def desktop_environment(home, display=None):
    env = {key: value for key, value in clean_environment().items()
           if not key.startswith(FOREIGN_VARIABLES)}
    env["HOME"] = home
    if display:
        env["DISPLAY"] = display
    return env


def wait_until(predicate, what, timeout=DEFAULT_TIMEOUT, describe=None):
    """Polls predicate until it returns something true and returns that."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            detail = describe() if describe else ""
            raise AssertionError("timed out after %.1fs waiting for %s%s"
                                 % (timeout, what, "\n" + detail if detail else ""))
        time.sleep(POLL_INTERVAL)


def stop_process(process):
    """SIGTERM, then SIGKILL when it does not go; always reaps."""
    if process is None or process.poll() is not None:
        return
    process.terminate()
    try:
        process.wait(STOP_TIMEOUT)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def read_text(path):
    try:
        with open(path, errors="replace") as text:
            return text.read()
    except FileNotFoundError:
        return None


class XServer:
    """Xvfb on the first free display, which it reports itself through
    -displayfd, so parallel runs never race for a display number."""

    def __init__(self, log_path):
        self.log_path = log_path
        self.process = None
        self.display = None

    def start(self, env):
        reader, writer = os.pipe()
        try:
            with open(self.log_path, "wb") as log:
                self.process = subprocess.Popen(
                    ["Xvfb", "-displayfd", str(writer), "-nolisten", "tcp", "-noreset",
                     "-screen", "0", SCREEN_GEOMETRY],
                    env=env, stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                    pass_fds=(writer,), start_new_session=True)
            os.close(writer)
            writer = None
            number = self._read_display_number(reader)
        finally:
            os.close(reader)
            if writer is not None:
                os.close(writer)
        self.display = ":" + number
        return self.display

    def _read_display_number(self, reader):
        received = b""
        deadline = time.monotonic() + START_TIMEOUT
        while not received.endswith(b"\n"):
            remaining = deadline - time.monotonic()
            if remaining <= 0 or not select.select([reader], [], [], remaining)[0]:
                raise RuntimeError("Xvfb reported no display within %.0fs: %s"
                                   % (START_TIMEOUT, read_text(self.log_path)))
            chunk = os.read(reader, 64)
            if not chunk:
                raise RuntimeError("Xvfb ended before it reported a display: %s"
                                   % read_text(self.log_path))
            received += chunk
        return received.decode().strip()

    def stop(self):
        stop_process(self.process)


class TerminalSession:
    """formpad running in one emulator window on an X server of its own.

    The emulator runs a wrapper script that starts formpad in work_dir, empty
    at start, with FORMPAD_LPT1 pointing at printer_path, then writes the exit
    code to a file. Harness files live beside it in harness_dir, and HOME is a
    fresh directory of its own.
    """

    def __init__(self, binary, terminal):
        self.binary = binary
        self.terminal = terminal
        self.root = tempfile.mkdtemp(prefix="formpad-x11-")
        self.work_dir = self._directory("work")
        self.harness_dir = self._directory("harness")
        self.home = self._directory("home")
        self.printer_path = os.path.join(self.root, "lpt1.out")
        self.server = XServer(self.harness_file("xvfb.log"))
        self.emulator = None
        self.window = None
        self.env = None

    def _directory(self, name):
        path = os.path.join(self.root, name)
        os.mkdir(path)
        return path

    def harness_file(self, name):
        return os.path.join(self.harness_dir, name)

    # starting and stopping

    def wrapper_script(self):
        """The program in work_dir, its stderr kept; the shell's own process
        id first, so that close() can end the program even when the emulator
        leaves it behind; the exit code renamed into place, so it is never
        read half written."""
        h = lambda name: shlex.quote(self.harness_file(name))
        return "\n".join([
            "#!/bin/sh",
            "echo $$ > %s" % h("shell.pid"),
            "echo \"$TERM\" > %s" % h("term"),
            "cd %s || exit 1" % shlex.quote(self.work_dir),
            "stty size > %s 2>/dev/null" % h("size"),
            "FORMPAD_LPT1=%s %s 2> %s" % (shlex.quote(self.printer_path),
                                          shlex.quote(self.binary), h("stderr")),
            "echo $? > %s && mv %s %s" % (h("rc.tmp"), h("rc.tmp"), h("rc")),
            ""])

    def start(self):
        script = self.harness_file("run.sh")
        with open(script, "w") as out:
            out.write(self.wrapper_script())
        os.chmod(script, 0o755)
        display = self.server.start(desktop_environment(self.home))
        self.env = desktop_environment(self.home, display)
        with open(self.harness_file("emulator.log"), "wb") as log:
            self.emulator = subprocess.Popen(
                self.terminal.command(script), cwd=self.home, env=self.env,
                stdin=subprocess.DEVNULL, stdout=log, stderr=log, start_new_session=True)
        self.window = self.find_window()
        self.focus()
        return self

    def close(self):
        stop_process(self.emulator)
        self._end_program()
        self.server.stop()
        shutil.rmtree(self.root, ignore_errors=True)

    def _end_program(self):
        """The emulator hangs up its pseudo-terminal as it goes, which ends the
        program; a program that outlives it all the same is killed."""
        text = read_text(self.harness_file("shell.pid"))
        if not text or not text.strip().isdigit():
            return
        try:
            os.killpg(int(text), signal.SIGKILL)
        except (ProcessLookupError, PermissionError):
            pass

    def __enter__(self):
        try:
            return self.start()
        except BaseException:
            self.close()
            raise

    def __exit__(self, *exc):
        self.close()
        return False

    # the window

    def xdotool(self, *args, timeout=DEFAULT_TIMEOUT, check=True):
        """xdotool's output; with check=False a search that finds nothing
        (exit code 1, no message) gives an empty one."""
        result = subprocess.run(["xdotool", *args], env=self.env, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True, timeout=timeout)
        if result.returncode != 0 and (check or result.stderr.strip()):
            raise RuntimeError("xdotool %s failed (%d): %s"
                               % (" ".join(args), result.returncode, result.stderr.strip()))
        return result.stdout if result.returncode == 0 else ""

    def find_window(self):
        """The emulator's visible top-level window, found by its process id
        (GTK also maps helper windows that are never visible)."""
        def visible_window():
            if self.emulator.poll() is not None:
                raise AssertionError("%s ended (code %d) before it showed a window:\n%s" % (
                    self.terminal.name, self.emulator.returncode, self.describe()))
            windows = self.xdotool("search", "--onlyvisible", "--pid", str(self.emulator.pid),
                                   check=False)
            return windows.split()[-1] if windows.split() else None
        return wait_until(visible_window, "the %s window" % self.terminal.name,
                          START_TIMEOUT, self.describe)

    def focus(self):
        # There is no window manager to give the window the keyboard, and keys
        # pressed through XTEST go to the focused window.
        self.xdotool("windowfocus", "--sync", self.window)
        wait_until(lambda: self.xdotool("getwindowfocus").strip() == self.window,
                   "the keyboard focus on the %s window" % self.terminal.name,
                   describe=self.describe)

    # typing

    def press(self, keys):
        """Presses keys, keysyms such as "ctrl+Next" or "D", with numbers
        among them for pauses in seconds, all in one run of xdotool. They go
        through XTEST as from a real keyboard: emulators such as xterm ignore
        the synthetic events that `xdotool key --window` sends."""
        args, pending = [], []
        for key in list(keys) + [None]:
            if isinstance(key, str):
                pending.append(key)
                continue
            if pending:
                args += ["key", "--clearmodifiers", "--delay", str(KEY_DELAY_MS), *pending]
            if key is not None:
                args += ["sleep", "%.3f" % key]
            pending = []
        typing = sum(KEY_DELAY_MS / 1000 if isinstance(key, str) else key for key in keys)
        if args:
            self.xdotool(*args, timeout=DEFAULT_TIMEOUT + 2 * typing)

    # looking

    def printed(self):
        try:
            with open(self.printer_path, "rb") as printed:
                return printed.read()
        except FileNotFoundError:
            return None

    def window_size(self):
        """The window's (columns, rows) as the program found them."""
        text = (read_text(self.harness_file("size")) or "").split()
        return (int(text[1]), int(text[0])) if len(text) == 2 else None

    def exit_code(self):
        text = read_text(self.harness_file("rc"))
        return int(text) if text and text.strip() else None

    def describe(self):
        """What can be told about the run without seeing its screen."""
        lines = ["terminal %s, TERM=%s" % (self.terminal.name,
                                           (read_text(self.harness_file("term")) or "?").strip())]
        code = self.exit_code()
        if code is not None:
            lines.append("formpad ended with code %d" % code)
        elif self.emulator is not None and self.emulator.poll() is not None:
            lines.append("%s ended with code %d" % (self.terminal.name, self.emulator.returncode))
        for name, label in (("stderr", "formpad's stderr"), ("emulator.log", "emulator's output")):
            text = (read_text(self.harness_file(name)) or "").strip()
            if text:
                lines.append("%s:\n  %s" % (label, text[-2000:].replace("\n", "\n  ")))
        return "\n".join(lines)

    # waiting

    def wait_until_ready(self, timeout=START_TIMEOUT):
        """The program opens LPT1 only once it has the terminal in raw mode,
        so from the printer file's appearance on no key is lost."""
        wait_until(lambda: os.path.exists(self.printer_path) or self.exit_code() is not None,
                   "formpad to start in %s" % self.terminal.name, timeout, self.describe)
        if self.exit_code() is not None:
            raise AssertionError("formpad ended at start\n" + self.describe())

    def wait_for_exit(self, timeout=DEFAULT_TIMEOUT):
        """The program's exit code, once the wrapper has written it."""
        wait_until(lambda: self.exit_code() is not None,
                   "formpad to end in %s" % self.terminal.name, timeout, self.describe)
        return self.exit_code()
