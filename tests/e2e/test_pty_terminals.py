"""formpad on a bare pseudo-terminal under the terminal types people set,
judged by every byte it writes to the terminal and by the terminal's modes:
what it switches on at start (keypad-transmit mode, Alt as ESC, the cursor's
shape) and gives back at the end on each way a run ends, crashes included,
padding never shown as text, the cursor left on a fresh line below the form
in a window taller than the form, a stop and continue survived with the
modes put back and the screen drawn afresh, and the types it cannot use
refused before anything is written.

The strings expected are the terminal type's own, as tput gives them."""

import fcntl
import os
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time

from tmux_session import COLUMNS, ROWS, POLL_INTERVAL, clean_environment, run_tests

TIMEOUT = 10.0
# How long an end signal leaves the program to end on its own (signals.cpp).
END_GRACE = 3.0

# What formpad sends of its own, the same for every terminal type: xterm's
# "meta sends escape" saved and set, then given back; xterm's NumLock
# handling, for the types named after xterm only, saved and reset.
ALT_SENDS_ESCAPE, ALT_RESTORE = b"\x1b[?1036s\x1b[?1036h", b"\x1b[?1036r"
NUMLOCK_OFF, NUMLOCK_RESTORE = b"\x1b[?1035s\x1b[?1035l", b"\x1b[?1035r"
# DECSCUSR: the overwrite mode of the first field shows as an underline, and
# without Se the terminal's own cursor comes back with shape 0.
UNDERLINE, TERMINALS_OWN_CURSOR = 4, b"\x1b[0 q"
CURSOR_SHAPE = re.compile(rb"\x1b\[[0-9]* q")

# The start screen is out once the command line is, the last row drawn; the
# title, drawn first, ends what the program sends before the screen.
START_SCREEN_MARK = "Quit or Esc"
TITLE_MARK = b"Keyboard-only form filler"
QUIT_QUESTION_MARK = "(y/[n])"
ESCAPE = re.compile(rb"\x1b(\[[0-?]*[ -/]*[@-~]|[()*+].|.)|[\x00-\x1f]", re.DOTALL)

TERMINAL_TYPES = ["xterm-256color", "xterm", "vt100", "vt220", "linux", "rxvt-unicode", "screen"]


def visible_text(data):
    return ESCAPE.sub(b"", data).decode("utf-8", "replace")


def capability(term, name, *parameters):
    """The entry's string for name, as a terminal gets it; b"" where it has none."""
    result = subprocess.run(["tput", "-T", term, name, *map(str, parameters)],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    return result.stdout if result.returncode == 0 else b""


class PtyRun:
    """formpad on a pseudo-terminal of its own (its controlling terminal, so
    signals and sizes reach it as from a real one), started in an empty
    working directory with LPT1 a file beside it and stderr kept apart from
    the terminal."""

    def __init__(self, binary, term, size=(COLUMNS, ROWS), wrapper=(), printer="lpt1.out"):
        self.term = term
        self.wrapper = list(wrapper)
        self.root = tempfile.mkdtemp(prefix="formpad-pty-")
        self.work_dir = os.path.join(self.root, "work")
        os.mkdir(self.work_dir)
        self.printer = os.path.join(self.root, printer)
        self.stderr_path = os.path.join(self.root, "stderr")
        env = {key: value for key, value in clean_environment().items()
               if key not in ("LINES", "COLUMNS", "ESCDELAY")}
        env.update(TERM=term, FORMPAD_LPT1=self.printer)
        self.output = b""
        self.status = None
        self.master, slave = os.openpty()
        self.slave_name = os.ttyname(slave)
        # The modes a shell would have left the terminal in, to be given back.
        self.initial_modes = termios.tcgetattr(slave)
        try:
            columns, rows = size
            fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
            self.pid = os.fork()
            if self.pid == 0:
                self._exec(binary, slave, env)
        finally:
            os.close(slave)

    def _exec(self, binary, slave, env):
        try:
            os.setsid()
            fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
            os.dup2(slave, 0)
            os.dup2(slave, 1)
            os.dup2(os.open(self.stderr_path, os.O_WRONLY | os.O_CREAT, 0o644), 2)
            os.chdir(self.work_dir)
            argv = self.wrapper + [binary]
            os.execve(shutil.which(argv[0]) or argv[0], argv, env)
        except BaseException as error:  # nothing may unwind into the test's code
            os.write(2, ("cannot start %s: %s\n" % (binary, error)).encode())
        finally:
            os._exit(127)

    def read(self, timeout):
        """Takes what arrives within timeout seconds; False once the terminal
        has nothing more to give (every slave descriptor closed)."""
        if not select.select([self.master], [], [], max(0.0, timeout))[0]:
            return True
        try:
            data = os.read(self.master, 65536)
        except OSError:  # EIO: the program and its descriptors are gone
            return False
        self.output += data
        return bool(data)

    def wait_for(self, predicate, what):
        deadline = time.monotonic() + TIMEOUT
        while not predicate():
            closed = not self.read(POLL_INTERVAL)
            if closed:
                time.sleep(POLL_INTERVAL)  # the program may still be on its way out
            if predicate():
                break
            if time.monotonic() > deadline or (closed and self.exited()):
                raise AssertionError("%s: no %s; the terminal got %r, stderr %r" % (
                    self.term, what, self.output[-600:], self.stderr()))

    def wait_for_text(self, text, since=0):
        self.wait_for(lambda: text in visible_text(self.output[since:]), repr(text))

    def wait_until_ready(self):
        """The program opens LPT1 once the terminal is in raw mode, so from
        then on no key is lost; the start screen is drawn after that."""
        self.wait_for(lambda: os.path.exists(self.printer) or self.exited(), "printer file")
        self.wait_for_text(START_SCREEN_MARK)

    def send(self, data):
        os.write(self.master, data)

    def terminal_modes(self):
        """The pseudo-terminal's modes, as the program's side of it has them
        (asked of the master, so also once the program has gone)."""
        return termios.tcgetattr(self.master)

    def set_terminal_modes(self, modes):
        """Sets the modes from outside the program, as a shell does with the
        terminal of a job it stopped."""
        slave = os.open(self.slave_name, os.O_RDWR | os.O_NOCTTY)
        try:
            termios.tcsetattr(slave, termios.TCSANOW, modes)
        finally:
            os.close(slave)

    def process_state(self):
        """The program's state letter in /proc (T once it is stopped)."""
        with open("/proc/%d/stat" % self.pid) as stat:
            return stat.read().rsplit(")", 1)[1].split()[0]

    def exited(self):
        if self.status is None:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid != 0:
                self.status = os.waitstatus_to_exitcode(status)
        return self.status is not None

    def finish(self):
        """The exit code (minus the signal for a death by signal), once the
        program has ended and the terminal holds nothing more of its output."""
        self.wait_for(self.exited, "end of the program")
        while self.read(TIMEOUT):
            pass
        return self.status

    def stderr(self):
        try:
            with open(self.stderr_path, errors="replace") as text:
                return text.read()
        except FileNotFoundError:
            return ""

    def close(self):
        if not self.exited():
            os.kill(self.pid, signal.SIGKILL)
            os.waitpid(self.pid, 0)
        os.close(self.master)
        shutil.rmtree(self.root, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False


# --- the ways a run ends ---------------------------------------------------------


def quit_with_alt_q(run):
    run.send(b"\x1bq")
    run.wait_for_text(QUIT_QUESTION_MARK, len(run.output))
    run.send(b"y")
    return 0


def signalled(number):
    def end(run):
        os.kill(run.pid, number)
        return 128 + number
    end.__name__ = signal.Signals(number).name
    return end


def crashed(number):
    # A signal the program does not live through: it puts the terminal back,
    # then dies of the signal itself.
    def end(run):
        os.kill(run.pid, number)
        return -number
    end.__name__ = "crash by %s" % signal.Signals(number).name
    return end


crash = crashed(signal.SIGSEGV)


# --- checks ----------------------------------------------------------------------


def in_order(data, parts):
    """Whether parts (empty ones skipped) appear in data one after another."""
    at = 0
    for part in filter(None, parts):
        at = data.find(part, at)
        if at < 0:
            return False
        at += len(part)
    return True


def check_run(binary, term, end, size=(COLUMNS, ROWS)):
    set_shape, reset_shape = capability(term, "Ss", UNDERLINE), capability(term, "Se")
    if set_shape and not reset_shape:
        reset_shape = TERMINALS_OWN_CURSOR
    xterm = term.startswith("xterm")
    keypad_on, keypad_off = capability(term, "smkx"), capability(term, "rmkx")
    # Column 1 below the form, or of the last row in a window just 25 high; a
    # window of 24 or 23 rows keeps its title box where its last row is blank
    # at the end (after Quit), and otherwise scrolls up by one to make a fresh row
    # (the terminal's own output modes may send the line feed as CR LF).
    leave_cursor = capability(term, "cup", min(size[1] - 1, ROWS), 0)
    scrolls = size[1] < ROWS and end is not quit_with_alt_q
    leave_cursors = [leave_cursor + b"\n", leave_cursor + b"\r\n"] if scrolls else [leave_cursor]
    what = "%s at %dx%d, %s" % (term, size[0], size[1], end.__name__)
    with PtyRun(binary, term, size) as run:
        run.wait_until_ready()
        assert TITLE_MARK in run.output, "%s: no title in %r" % (what, run.output[:600])
        start = run.output[:run.output.find(TITLE_MARK)]
        ended_at = len(run.output)
        expected_code = end(run)
        code = run.finish()
        output, tail = run.output, run.output[ended_at:]
        modes, initial_modes = run.terminal_modes(), run.initial_modes
    detail = "\n  start %r\n  end   %r" % (start[-300:], tail[-300:])
    assert code == expected_code, "%s: exit code %d, expected %d; stderr %r" % (
        what, code, expected_code, run.stderr())
    assert modes[3] & termios.ICANON and modes[3] & termios.ECHO, (
        "%s: the terminal is left without line mode or echo (lflag %#o)" % (what, modes[3]))
    assert modes == initial_modes, "%s: the terminal's modes are %r, expected them as they were, %r" % (
        what, modes, initial_modes)
    assert b"$<" not in output, "%s: padding shown as text at byte %d: %r" % (
        what, output.find(b"$<"), output[max(0, output.find(b"$<") - 40):][:80])
    assert in_order(start, [keypad_on, ALT_SENDS_ESCAPE, NUMLOCK_OFF if xterm else b"",
                            set_shape]), "%s: the modes at start are not all set%s" % (what, detail)
    assert xterm or NUMLOCK_OFF not in output, "%s: xterm's NumLock mode sent" % what
    assert in_order(tail, [reset_shape, NUMLOCK_RESTORE if xterm else b"", ALT_RESTORE,
                           keypad_off]), "%s: the modes are not all given back%s" % (what, detail)
    shapes = CURSOR_SHAPE.findall(output)
    if set_shape:
        assert shapes[-1] == reset_shape, "%s: the last cursor shape is %r, expected %r" % (
            what, shapes[-1], reset_shape)
    else:
        # Without Ss in the entry nothing says the terminal knows DECSCUSR.
        assert shapes == [], "%s: cursor shapes %r sent without Ss" % (what, shapes)
    assert tail.endswith(tuple(leave_cursors)), "%s: the run does not end with %r%s" % (
        what, leave_cursors, detail)
    if term.startswith("xterm"):
        for row in range(size[1] + 1, ROWS + 1):
            assert not re.search(rb"\x1b\[%d[;H]" % row, output), "%s: row %d addressed" % (what, row)


# What a continue sends again, and what it must not: saving the terminal's
# own settings anew would save the program's, and the end would give back
# those.
ALT_SAVE, ALT_ON = ALT_SENDS_ESCAPE[:len(b"\x1b[?1036s")], ALT_SENDS_ESCAPE[len(b"\x1b[?1036s"):]
NUMLOCK_SAVE, NUMLOCK_ON = NUMLOCK_OFF[:len(b"\x1b[?1035s")], NUMLOCK_OFF[len(b"\x1b[?1035s"):]


def line_mode(modes):
    """modes as bash leaves the terminal when it takes it back from a stopped
    job: lines edited and echoed, ^C and ^Z signals, CR read as LF."""
    changed = [list(part) if isinstance(part, list) else part for part in modes]
    changed[0] |= termios.ICRNL | termios.IXON
    changed[3] |= termios.ICANON | termios.ECHO | termios.ISIG | termios.IEXTEN
    return changed


def check_stop_and_continue(binary, term, line_mode_meanwhile):
    what = "%s, %s" % (term, "line mode while stopped" if line_mode_meanwhile else "stopped")
    xterm = term.startswith("xterm")
    with PtyRun(binary, term) as run:
        run.wait_until_ready()
        program_modes = run.terminal_modes()
        os.kill(run.pid, signal.SIGSTOP)
        run.wait_for(lambda: run.process_state() == "T", "stop")
        if line_mode_meanwhile:
            run.set_terminal_modes(line_mode(program_modes))
            assert run.terminal_modes() != program_modes, "%s: the modes did not change" % what
        since = len(run.output)
        os.kill(run.pid, signal.SIGCONT)
        # The whole screen again, the title box first and the command line last.
        run.wait_for_text(visible_text(TITLE_MARK), since)
        run.wait_for_text(START_SCREEN_MARK, since)
        again = run.output[since:]
        modes = run.terminal_modes()
        assert modes == program_modes, "%s: the modes after the continue are %r, expected %r" % (
            what, modes, program_modes)
        assert in_order(again, [capability(term, "smkx"), ALT_ON, NUMLOCK_ON if xterm else b""]), (
            "%s: the keyboard's modes are not all set again: %r" % (what, again[:300]))
        assert ALT_SAVE not in again and NUMLOCK_SAVE not in again, (
            "%s: the terminal's own settings saved again: %r" % (what, again[:300]))
        # Keys are read as they are typed, not held for a line or echoed.
        assert quit_with_alt_q(run) == 0
        code = run.finish()
        assert code == 0, "%s: exit code %d; stderr %r" % (what, code, run.stderr())
        assert b"^[" not in run.output[since:], "%s: a key was echoed" % what
        assert run.terminal_modes() == run.initial_modes, "%s: the modes are not given back" % what


def in_write(pid):
    """Whether the process sleeps in write(2) (x86-64 number 1)."""
    try:
        with open("/proc/%d/syscall" % pid) as syscall:
            fields = syscall.read().split()
        with open("/proc/%d/stat" % pid) as stat:
            state = stat.read().rsplit(")", 1)[1].split()[0]
    except OSError:
        return False
    return state == "S" and bool(fields) and fields[0] == "1"


def check_end_signal_with_blocked_output(binary, term):
    """The terminal's reader stops reading (a stopped terminal emulator, a
    stuck ssh) while the program draws, so its output blocks: SIGTERM still
    ends it, within its grace, of that signal."""
    with PtyRun(binary, term) as run:
        run.wait_until_ready()
        # Resize after resize, each one a whole screen drawn afresh, with
        # nothing read, until the program sleeps in a write to the terminal.
        for _ in range(5000):
            if in_write(run.pid):
                break
            os.kill(run.pid, signal.SIGWINCH)
            time.sleep(0.002)
        else:
            raise AssertionError("%s: the program's output never blocked" % term)
        os.kill(run.pid, signal.SIGTERM)
        deadline = time.monotonic() + END_GRACE + TIMEOUT
        while not run.exited() and time.monotonic() < deadline:
            time.sleep(POLL_INTERVAL)
        assert run.exited(), "%s: SIGTERM with blocked output left the program running" % term
        assert run.status in (128 + signal.SIGTERM, -signal.SIGTERM), (term, run.status)


def check_refused(binary, term, reason):
    with PtyRun(binary, term) as run:
        code = run.finish()
        lines = run.stderr().splitlines()
        assert code == 1, "TERM=%s: exit code %d, expected 1" % (term, code)
        assert len(lines) == 1 and '"%s"' % term in lines[0] and reason in lines[0], (
            "TERM=%s: stderr should be one line naming the type and why, is %r" % (term, lines))
        assert run.output == b"", "TERM=%s: wrote %r to the terminal" % (term, run.output[:120])
        assert os.listdir(run.work_dir) == [] and not os.path.exists(run.printer), \
            "TERM=%s: files made" % term


# The keys as xterm sends them, and a mark of the screen each brings up.
PAGE_DOWN, F1 = b"\x1b[6~", b"\x1bOP"
UPDATE_QUIET = 0.3
MOST_WRITES_PER_UPDATE = 2
MOST_WRITES_AT_START = 3
PASTE = b"x" * 100_000
PASTE_PIECE = 4096


def writes_to_terminal(trace):
    with open(trace) as lines:
        return sum(1 for line in lines if re.match(r"\d+\s+write\(1,", line))


def reads_of_keys(trace):
    with open(trace) as lines:
        return sum(1 for line in lines if re.match(r"\d+\s+read\(0,", line))


def quiet(run):
    while select.select([run.master], [], [], UPDATE_QUIET)[0] and run.read(0):
        pass


def check_paste_drawn_once_per_read(run, trace, what):
    """A paste is drawn, and its refused characters rung, once for each read
    of the terminal that brought it, not once for each key."""
    writes, reads = writes_to_terminal(trace), reads_of_keys(trace)
    for at in range(0, len(PASTE), PASTE_PIECE):
        os.write(run.master, PASTE[at:at + PASTE_PIECE])
        run.read(0)
    quiet(run)
    writes, reads = writes_to_terminal(trace) - writes, reads_of_keys(trace) - reads
    assert writes <= reads, "%s: a paste of %d bytes went out in %d writes for %d reads" % (
        what, len(PASTE), writes, reads)


def check_writes_per_update(binary, term):
    """The start goes out in one write, and so does a screen update (one
    packet over ssh), not one for every cursor move."""
    strace = shutil.which("strace")
    assert strace, "strace is not installed (scripts/install-deps.sh --test installs it)"
    trace_dir = tempfile.mkdtemp(prefix="formpad-strace-")
    trace = os.path.join(trace_dir, "trace")
    wrapper = [strace, "-f", "-qq", "-e", "trace=write,read", "-e", "signal=none", "-o", trace]
    try:
        with PtyRun(binary, term, wrapper=wrapper) as run:
            run.wait_until_ready()
            quiet(run)
            at_start = writes_to_terminal(trace)
            assert at_start <= MOST_WRITES_AT_START, "%s: the start went out in %d writes" % (
                term, at_start)
            for name, key, mark in (("PgDn", PAGE_DOWN, "RECIPIENT"), ("F1", F1, "NOTATION")):
                before, since = writes_to_terminal(trace), len(run.output)
                run.send(key)
                run.wait_for_text(mark, since)
                quiet(run)  # the rest of the update
                writes = writes_to_terminal(trace) - before
                assert 1 <= writes <= MOST_WRITES_PER_UPDATE, "%s: %s went out in %d writes" % (
                    term, name, writes)
            # Esc leaves the help for the data screen, where Alt-Q asks to quit.
            since = len(run.output)
            run.send(b"\x1b")
            run.wait_for_text("RECIPIENT", since)
            quiet(run)
            check_paste_drawn_once_per_read(run, trace, term)
            quit_with_alt_q(run)
            run.finish()
    finally:
        shutil.rmtree(trace_dir, ignore_errors=True)


def check_runtime_error_below_the_screen(binary, size):
    """LPT1 cannot be opened: the run ends with "Runtime error N" on a line
    of its own below the screen, never written over its last row, whatever
    the window's height."""
    what = "a runtime error at %dx%d" % size
    with PtyRun(binary, "xterm-256color", size, printer="no-such-directory/lpt1.out") as run:
        code = run.finish()
        output, stderr = run.output, run.stderr()
    assert code in (2, 3), "%s: exit code %d, expected 2 or 3; stderr %r" % (what, code, stderr)
    leave_cursor = capability("xterm-256color", "cup", min(size[1] - 1, ROWS), 0)
    at = output.rfind(leave_cursor)
    assert at >= 0, "%s: the cursor was not left below the screen: %r" % (what, output[-300:])
    after = output[at + len(leave_cursor):]
    # One line end comes first where the cursor sits on the screen's blank
    # row 25 of a window exactly 25 rows high; on a taller window the line is
    # fresh, and so is the blank row 24 that a window of 24 or 23 rows ends on.
    fresh = size[1] != ROWS
    line = b"Runtime error %d" % code
    wanted = (line,) if fresh else (b"\n" + line, b"\r\n" + line)
    assert after.startswith(wanted), "%s: the end is %r, expected %r" % (what, after[:80], wanted)


# --- the table -----------------------------------------------------------------------


def named(test, name):
    test.__name__ = name
    return test


def run_case(term, end, size=(COLUMNS, ROWS)):
    return named(lambda binary: check_run(binary, term, end, size),
                 "test_modes_and_padding[%s %dx%d %s]" % (term, size[0], size[1], end.__name__))


def stop_case(term, line_mode_meanwhile):
    return named(lambda binary: check_stop_and_continue(binary, term, line_mode_meanwhile),
                 "test_stop_and_continue[%s%s]" % (term, " line mode" if line_mode_meanwhile else ""))


def writes_case(term):
    return named(lambda binary: check_writes_per_update(binary, term),
                 "test_writes_per_update[%s]" % term)


def refusal_case(term, reason):
    return named(lambda binary: check_refused(binary, term, reason), "test_refused[%s]" % term)


TESTS = (
    [run_case(term, quit_with_alt_q) for term in TERMINAL_TYPES]
    # The signal endings, where padding (vt100) and the crash's prepared
    # bytes are most at risk, and the one type with every mode (xterm).
    + [run_case(term, end) for term in ("vt100", "xterm-256color")
       for end in (signalled(signal.SIGTERM), signalled(signal.SIGHUP), crash,
                   crashed(signal.SIGUSR1))]
    # Taller and wider than the form: the shell's prompt comes on row 26.
    + [run_case("xterm-256color", end, size) for size in ((80, 30), (100, 40))
       for end in (quit_with_alt_q, crash)]
    # The usual 80x24, and tmux's 80x23 in it: the rows the window lacks are
    # never drawn on, and a crash scrolls up a row.
    + [run_case(term, end, size) for term in ("vt100", "xterm-256color")
       for end in (quit_with_alt_q, crash) for size in ((80, 24), (80, 23))]
    # A runtime error's line below the screen, on a window of each kind of height.
    + [named(lambda binary, size=size: check_runtime_error_below_the_screen(binary, size),
             "test_runtime_error_below_the_screen[%dx%d]" % size)
       for size in ((80, 23), (80, 24), (80, 25), (80, 30))]
    # A stop and continue, with and without the shell's line mode meanwhile.
    + [stop_case("xterm-256color", False), stop_case("xterm-256color", True),
       stop_case("vt100", True)]
    # One write per screen update, on the type with every mode and the console's.
    + [writes_case(term) for term in ("xterm-256color", "linux")]
    # An end signal while the terminal takes no output.
    + [named(lambda binary: check_end_signal_with_blocked_output(binary, "xterm-256color"),
             "test_end_signal_with_blocked_output")]
    # No cursor addressing, a generic type, a hardcopy one: a word of the reason.
    + [refusal_case(term, reason) for term, reason in (
        ("dumb", "cursor"), ("glasstty", "cursor"), ("unknown", ""), ("lpr", "hardcopy"))]
)

if __name__ == "__main__":
    sys.exit(run_tests(TESTS))
