"""What a user's terminal receives from formpad, and how soon: the real binary
on a fresh 80x25 pseudo-terminal, driven by keys as xterm sends them, each
figure the median of a few runs; with strace, also the write() calls that
carry the start screen, a PgDn and a help page (one each, one packet over
ssh).

    python3 -B bench/terminal_output.py build-bench/formpad [--runs N] [--starts N]
        [--typing-only | --start-only]

Then formpad and whiptail's input box started in turn, again and again: the
time from the spawn to the first full screen, the peak memory (VmHWM) and the
shared libraries each maps; formpad once more with LPT1 on a CUPS queue, which
shows what the printing library costs. Last the same characters typed into
formpad and into whiptail's input box, both running at once and taking each
key in turn: CPU time per typed character of each, and with strace the system
calls each makes per typed character.

A measurement, not a test: it prints tables and checks nothing. Standard
library only, like the end-to-end tests.
"""

import argparse
import errno
import fcntl
import os
import re
import select
import shutil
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


def exec_in_terminal(slave, argv, directory, env):
    """In the child: the pseudo-terminal as controlling terminal and stdio."""
    try:
        os.setsid()
        fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
        for fd in (0, 1, 2):
            os.dup2(slave, fd)
        os.close(slave)
        os.chdir(directory)
        os.execve(argv[0], argv, env)
    except BaseException as error:  # nothing may unwind into the parent's code
        os.write(2, ("cannot start %s: %s\r\n" % (argv[0], error)).encode())
    finally:
        os._exit(127)


class Terminal:
    """A program (formpad unless told otherwise) on a pseudo-terminal of its
    own, everything it writes kept with the time the last of it arrived."""

    def __init__(self, binary, directory, env, arguments=()):
        self.name = os.path.basename(binary)
        self.master, slave = os.openpty()
        try:
            fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, 0, 0))
            self.started = time.perf_counter()
            self.pid = os.fork()
            if self.pid == 0:
                exec_in_terminal(slave, [binary, *arguments], directory, env)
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
                raise RuntimeError("%s never showed %r; it wrote %r"
                                   % (self.name, text, bytes(self.output[-400:])))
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
        raise RuntimeError("%s did not exit" % self.name)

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


def typing_keys(home=HOME):
    """TYPED_CHARACTERS characters of words, with home (Home unless told
    otherwise) whenever the next word would run past the end of the field, so
    the cursor never hits its end."""
    keys, typed, position = [], 0, 0
    while True:
        for word in WORDS:
            word += " "
            if position + len(word) > FIELD_WIDTH:
                keys.append(home)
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


def terminal_writes(trace):
    with open(trace) as lines:
        return sum(1 for line in lines if re.match(r"\d+\s+write\(1,", line))


def measure_writes(binary, env, strace, figures):
    """With strace on a run of its own (it slows every call down): the
    write() calls that carry the start screen, a PgDn and an F1 to the
    terminal; each update should be one."""
    with tempfile.TemporaryDirectory(prefix="formpad-bench-") as directory:
        trace = os.path.join(directory, "trace")
        arguments = ("-f", "-qq", "-e", "trace=write", "-e", "signal=none", "-o", trace, binary)
        terminal = Terminal(strace, directory, env, arguments)
        try:
            terminal.wait_for_text(START_SCREEN_MARK, 0)
            terminal.wait_for_quiet(0, SCREEN_QUIET)
            figures["start screen writes"] = terminal_writes(trace)
            for key, name in ((PAGE_DOWN, "PgDn"), (F1, "F1")):
                before = terminal_writes(trace)
                press(terminal, key, SCREEN_QUIET)
                figures[name + " writes"] = terminal_writes(trace) - before
            measure_screen_key(terminal, {}, ESC, "Esc from help")
            measure_quit(terminal, {})
        finally:
            terminal.close()


def measure_run(binary, env, strace=None):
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
    if strace:
        measure_writes(binary, env, strace, figures)
    return figures


# Typing side by side with whiptail: the same characters typed into
# whiptail's input box on the same kind of terminal, key by key in turn, so
# that a busy spell of a shared machine falls on both programs alike.

WHIPTAIL_PROMPT = "Payer's name"
WHIPTAIL_ARGUMENTS = ("--inputbox", WHIPTAIL_PROMPT, "8", "60")
WHIPTAIL_READY = "<Cancel>"  # the buttons, the box's last text
# Back to the start of whiptail's field with everything after it gone, so
# the characters that follow are appended, as formpad overwrites its field.
WHIPTAIL_HOME = b"\x01\x0b"  # ^A ^K

# The x86-64 system calls a program waits for input in: read, poll, select,
# epoll_wait, pselect6, ppoll, epoll_pwait.
WAITING_SYSCALLS = {0, 7, 23, 232, 270, 271, 281}
# Between keys, as a quick typist leaves: long enough for the caches to lose
# some of what a key touched, which back-to-back keys would hide.
TYPING_PAUSE = 0.030

TRACED_CALL = re.compile(r"^(?:\d+ +)?\w+\(")
TYPED_READ = re.compile(r'^(?:\d+ +)?read\((\d+), "[ -~]", \d+\) += 1$')


class Contender:
    """How to start one of the programs, tell that it is ready, and end it."""

    def __init__(self, name, binary, arguments, ready_text, home, quit_keys):
        self.name, self.binary, self.arguments = name, binary, tuple(arguments)
        self.ready_text, self.home, self.quit_keys = ready_text, home, quit_keys


def contenders(formpad, whiptail):
    return (Contender("formpad", formpad, (), START_SCREEN_MARK, HOME, (ESC, b"y")),
            Contender("whiptail", whiptail, WHIPTAIL_ARGUMENTS, WHIPTAIL_READY, WHIPTAIL_HOME,
                      (b"\r",)))


def cpu_seconds(pid):
    """CPU time the process has used: the scheduler's own sum, to the
    nanosecond, where the kernel shows it, else its clock ticks."""
    try:
        with open("/proc/%d/sched" % pid) as sched:
            for line in sched:
                if line.startswith("se.sum_exec_runtime"):
                    return float(line.split(":")[1]) / 1000
    except OSError:
        pass
    with open("/proc/%d/stat" % pid) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def waiting_for_input(pid):
    """Whether the process sleeps in a wait for input; true once it is gone."""
    try:
        with open("/proc/%d/syscall" % pid) as syscall:
            fields = syscall.read().split()
    except OSError:
        return True
    return bool(fields) and fields[0].isdigit() and int(fields[0]) in WAITING_SYSCALLS


def traced_child(pid, binary):
    """The process that strace (process pid) runs binary in, once it runs it;
    strace tries out ptrace on a short-lived child first."""
    wanted = os.path.realpath(binary)
    deadline = time.perf_counter() + TIMEOUT
    while time.perf_counter() < deadline:
        try:
            with open("/proc/%d/task/%d/children" % (pid, pid)) as children:
                found = [int(child) for child in children.read().split()]
        except OSError:
            found = []
        for child in found:
            try:
                if os.readlink("/proc/%d/exe" % child) == wanted:
                    return child
            except OSError:
                pass
        time.sleep(0.001)
    raise RuntimeError("strace never started %s" % binary)


def settle(terminal, pid, since):
    """Reads what a key makes the program write until, having written
    something, the program waits for input again."""
    deadline = time.perf_counter() + TIMEOUT
    while True:
        terminal.read(0.0002)
        if len(terminal.output) > since and waiting_for_input(pid):
            terminal.read(0)
            return
        if terminal.closed or time.perf_counter() > deadline:
            raise RuntimeError("%s never answered a key" % terminal.name)


class Typist:
    """One contender on a terminal of its own, ready for keys: under strace
    writing to trace when both are given."""

    def __init__(self, contender, env, directory, strace=None, trace=None):
        binary, arguments = contender.binary, contender.arguments
        if trace is not None:
            binary, arguments = strace, ("-f", "-qq", "-o", trace, contender.binary, *arguments)
        self.contender = contender
        self.terminal = Terminal(binary, directory, env, arguments)
        self.terminal.name = contender.name
        self.costs = []
        try:
            self.pid = self.terminal.pid if trace is None else traced_child(self.terminal.pid,
                                                                            contender.binary)
            self.terminal.wait_for_text(contender.ready_text, 0)
            self.terminal.wait_for_quiet(0, SCREEN_QUIET)
        except BaseException:
            self.terminal.close()
            raise

    def press(self, key):
        """Sends key and waits for the program to be done with it; keeps the
        CPU time of a typed character."""
        before, since = cpu_seconds(self.pid), len(self.terminal.output)
        self.terminal.send(key)
        settle(self.terminal, self.pid, since)
        if key != self.contender.home:
            self.costs.append(cpu_seconds(self.pid) - before)

    def quit(self):
        quit_by_keys(self.terminal, self.pid, self.contender.quit_keys)


def quit_by_keys(terminal, pid, keys):
    """Ends the program the way a user does, each key but the last answered."""
    *answered, last = keys
    for key in answered:
        since = len(terminal.output)
        terminal.send(key)
        settle(terminal, pid, since)
    terminal.send(last)
    terminal.wait_for_exit()


def type_in_turn(racers, env, strace=None, traces=None):
    """One run of every contender at once, each on its own terminal, the same
    keys going to one after the other so that whatever else the machine is
    doing falls on all of them alike. Under strace (one trace file each, when
    given) without the pause. Returns each one's CPU seconds per typed
    character, by name."""
    traces = traces or [None] * len(racers)
    pause = TYPING_PAUSE if strace is None else 0
    with tempfile.TemporaryDirectory(prefix="formpad-bench-") as directory:
        typists = []
        try:
            for racer, trace in zip(racers, traces):
                typists.append(Typist(racer, env, directory, strace, trace))
            for keys in zip(*(typing_keys(racer.home) for racer in racers)):
                for typist, key in zip(typists, keys):
                    typist.press(key)
                    time.sleep(pause)
            for typist in typists:
                typist.quit()
        finally:
            for typist in typists:
                typist.terminal.close()
    return {typist.contender.name: typist.costs for typist in typists}


def calls_per_character(trace):
    """The mean number of system calls in a typed character's round, from the
    read that takes it in up to the read of the next key. A character read
    last, such as the y that answers formpad's quit question, has no round."""
    with open(trace) as lines:
        calls = [line.rstrip("\n") for line in lines if TRACED_CALL.match(line)]
    first = next((TYPED_READ.match(call) for call in calls if TYPED_READ.match(call)), None)
    if first is None:
        raise RuntimeError("no typed character in %s" % trace)
    key_read = re.compile(r"^(?:\d+ +)?read\(%s, .*\) += [1-9]\d*$" % first.group(1))
    rounds, counted, in_round, calls_in_round = 0, 0, False, 0
    for call in calls:
        if key_read.match(call):
            if in_round:
                rounds, counted = rounds + 1, counted + calls_in_round
            in_round, calls_in_round = TYPED_READ.match(call) is not None, 0
        calls_in_round += 1
    return counted / rounds


def compare_typing(formpad, whiptail, strace, env, count):
    """count runs of formpad and whiptail typing in turn; for each run, each
    one's median CPU per typed character, and with strace its system calls
    per typed character."""
    racers = contenders(formpad, whiptail)
    cpu = {racer.name: [] for racer in racers}
    calls = {racer.name: [] for racer in racers}
    for _ in range(count):
        for name, costs in type_in_turn(racers, env).items():
            cpu[name].append(statistics.median(costs) * 1e6)
    if strace is not None:
        with tempfile.TemporaryDirectory(prefix="formpad-strace-") as directory:
            traces = [os.path.join(directory, racer.name) for racer in racers]
            type_in_turn(racers, env, strace, traces)
            for racer, trace in zip(racers, traces):
                calls[racer.name].append(calls_per_character(trace))
    return cpu, calls


def print_comparison(cpu, calls, term):
    print("typing %d characters into a field, TERM=%s, the two taking each key in turn,"
          % (TYPED_CHARACTERS, term))
    print("a %d ms pause after each key; per run the median character, then the median of %d runs"
          % (round(TYPING_PAUSE * 1000), len(cpu["formpad"])))
    print("%-10s %12s %17s %14s" % ("program", "CPU us/char", "(fastest-slowest)", "syscalls/char"))
    for name in cpu:
        counted = "%.2f" % statistics.median(calls[name]) if calls[name] else "no strace"
        print("%-10s %12.1f %17s %14s" % (name, statistics.median(cpu[name]),
                                          "(%.1f-%.1f)" % (min(cpu[name]), max(cpu[name])),
                                          counted))
    ratios = [ours / theirs for ours, theirs in zip(cpu["formpad"], cpu["whiptail"])]
    print("formpad/whiptail CPU per char: %.2f (run by run: %s)"
          % (statistics.median(ratios), " ".join("%.2f" % ratio for ratio in ratios)))


# Start-up and memory beside whiptail: each program started on a terminal of
# its own, one after the other, again and again, so that a busy spell of the
# machine falls on all of them alike. A start ends with the first full
# screen: its last text is out and the program waits for a key.

DEFAULT_STARTS = 15
# What the CUPS glue costs: formpad once more with a queue on LPT1 that no
# scheduler has. Its start-up check asks the scheduler, finds the port not
# ready, and the start goes on.
CUPS_QUEUE = "cups:nosuch"
# What a screen written in one go can still have on its way through the pty
# once the program waits for a key.
SCREEN_TAIL = 0.002
SHARED_OBJECT = re.compile(r"\.so(\.\d+)*$")


def peak_memory_kib(pid):
    """The most memory the process has had resident (VmHWM), in KiB."""
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    raise RuntimeError("no VmHWM for process %d" % pid)


def shared_libraries(pid):
    """The shared objects the process has mapped, the dynamic loader among them."""
    with open("/proc/%d/maps" % pid) as maps:
        fields = (line.split(None, 5) for line in maps)
        return {mapped[5].strip() for mapped in fields
                if len(mapped) == 6 and SHARED_OBJECT.search(mapped[5].strip())}


def wait_for_first_screen(terminal, mark):
    """Reads until mark shows and the program, having written it, waits for a
    key; then takes what is still on its way. Returns seconds from the spawn
    to the last byte of that first screen."""
    deadline = time.perf_counter() + TIMEOUT
    while mark not in visible_text(terminal.output) or not waiting_for_input(terminal.pid):
        if terminal.closed or time.perf_counter() > deadline:
            raise RuntimeError("%s never showed %r; it wrote %r"
                               % (terminal.name, mark, bytes(terminal.output[-400:])))
        terminal.read(0.0002)
    while True:
        before = len(terminal.output)
        terminal.read(SCREEN_TAIL)
        if len(terminal.output) == before:
            return terminal.last_output - terminal.started


def pause_reading(terminal, seconds):
    """Waits seconds, taking whatever the program writes meanwhile."""
    deadline = time.perf_counter() + seconds
    while time.perf_counter() < deadline:
        terminal.read(deadline - time.perf_counter())


def start_once(contender, env, directory):
    """One start to the first screen and, after a pause, a user's quit: the
    seconds to that screen, the peak memory at its end (VmHWM never falls, so
    the later reading is the larger) and the shared libraries mapped."""
    terminal = Terminal(contender.binary, directory, env, contender.arguments)
    terminal.name = contender.name
    try:
        seconds = wait_for_first_screen(terminal, contender.ready_text)
        peak, libraries = peak_memory_kib(terminal.pid), shared_libraries(terminal.pid)
        pause_reading(terminal, SCREEN_QUIET)
        peak = max(peak, peak_memory_kib(terminal.pid))
        libraries |= shared_libraries(terminal.pid)
        quit_by_keys(terminal, terminal.pid, contender.quit_keys)
    finally:
        terminal.close()
    return seconds * 1000, peak, len(libraries)


def compare_starts(starters, count):
    """count starts of each (label, contender, environment) in starters, in
    turn; by label, each one's milliseconds to its first screen, peak memory
    in KiB and shared libraries, a list each, run by run."""
    figures = {label: ([], [], []) for label, _, _ in starters}
    with tempfile.TemporaryDirectory(prefix="formpad-bench-") as directory:
        for _ in range(count):
            for label, contender, env in starters:
                for column, value in zip(figures[label], start_once(contender, env, directory)):
                    column.append(value)
    return figures


def starters_for(formpad, whiptail, env):
    """What compare_starts starts: formpad as it is, formpad with the queue on
    LPT1, and whiptail where it is installed."""
    racers = contenders(formpad, whiptail)
    starters = [("formpad", racers[0], env),
                ("formpad LPT1=" + CUPS_QUEUE, racers[0], {**env, "FORMPAD_LPT1": CUPS_QUEUE})]
    if whiptail is not None:
        starters.append(("whiptail", racers[1], env))
    return starters


def print_starts(figures, term):
    labels = list(figures)
    print("start to the first full screen, TERM=%s, the programs started in turn, %d starts each;"
          % (term, len(figures[labels[0]][0])))
    print("VmHWM at that screen and again before the quit, the larger; shared libraries mapped")
    width = max(len(label) for label in labels)
    print("%-*s %12s %17s %10s %17s %10s" % (width, "program", "start ms", "(fastest-slowest)",
                                             "VmHWM KiB", "(lowest-highest)", "libraries"))
    for label in labels:
        times, peaks, libraries = figures[label]
        print("%-*s %12.1f %17s %10d %17s %10d"
              % (width, label, statistics.median(times), "(%.1f-%.1f)" % (min(times), max(times)),
                 statistics.median(peaks), "(%d-%d)" % (min(peaks), max(peaks)),
                 statistics.median(libraries)))
    if "whiptail" not in figures:
        print("no whiptail here: nothing to start beside formpad")
        return
    for label in labels[:-1]:
        times, peaks, _ = figures[label]
        their_times, their_peaks, _ = figures["whiptail"]
        ratios = [ours / theirs for ours, theirs in zip(times, their_times)]
        print("%s/whiptail start-up: %.2f (run by run %.2f-%.2f), peak memory: %.2f"
              % (label, statistics.median(times) / statistics.median(their_times), min(ratios),
                 max(ratios), statistics.median(peaks) / statistics.median(their_peaks)))


TABLE = (
    ("start to start screen", "start screen time", "ms"),
    ("start screen", "start screen bytes", "bytes"),
    ("start screen, write() calls", "start screen writes", "writes"),
    ("typed character in a field", "typed character bytes", "bytes/char"),
    ("typed character to its echo", "typed character time", "ms"),
    ("Home in a field", "Home bytes", "bytes"),
    ("PgDn, next data screen", "PgDn bytes", "bytes"),
    ("PgDn to its screen", "PgDn time", "ms"),
    ("PgDn, write() calls", "PgDn writes", "writes"),
    ("F1, help page", "F1 bytes", "bytes"),
    ("F1 to its page", "F1 time", "ms"),
    ("F1, write() calls", "F1 writes", "writes"),
    ("Esc from help page", "Esc from help bytes", "bytes"),
    ("Esc y to exit", "Esc y to exit time", "ms"),
    ("Esc y, prompt and exit", "Esc y to exit bytes", "bytes"),
)


def print_table(runs, term):
    print("formpad on a %dx%d pty, TERM=%s, median of %d runs" % (COLUMNS, ROWS, term, len(runs)))
    print("%-30s %10s  %s" % ("figure", "value", "unit"))
    for label, name, unit in TABLE:
        if any(name not in run for run in runs):
            continue  # the write() counts need strace
        value = statistics.median(run[name] for run in runs)
        if unit in ("bytes", "writes"):
            shown = "%d" % round(value)
        else:
            shown = ("%.2f" if value < 10 else "%.1f") % value
        print("%-30s %10s  %s" % (label, shown, unit))


def parse_arguments():
    parser = argparse.ArgumentParser(description="formpad on a pseudo-terminal, and beside whiptail")
    parser.add_argument("formpad", help="the formpad binary")
    parser.add_argument("--runs", type=int, default=DEFAULT_RUNS, help="runs of each program")
    parser.add_argument("--starts", type=int, default=DEFAULT_STARTS,
                        help="starts of each program to its first screen")
    only = parser.add_mutually_exclusive_group()
    only.add_argument("--typing-only", action="store_true",
                      help="only the side-by-side typing figures")
    only.add_argument("--start-only", action="store_true",
                      help="only the side-by-side start-up and memory figures")
    arguments = parser.parse_args()
    arguments.runs, arguments.starts = max(1, arguments.runs), max(1, arguments.starts)
    return arguments


def main():
    arguments = parse_arguments()
    binary = os.path.abspath(arguments.formpad)
    if not os.access(binary, os.X_OK):
        sys.exit("%s: no such program" % binary)
    # A TERM or HUP must still end the child: let it unwind through close().
    for sig in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(sig, lambda number, frame: sys.exit(128 + number))
    term = terminal_type()
    env = environment(term)
    whiptail, strace = shutil.which("whiptail"), shutil.which("strace")
    try:
        if not arguments.typing_only and not arguments.start_only:
            runs = [measure_run(binary, env, strace) for _ in range(arguments.runs)]
            print_table(runs, term)
            print()
        if not arguments.typing_only:
            starters = starters_for(binary, whiptail, env)
            print_starts(compare_starts(starters, arguments.starts), term)
            if arguments.start_only:
                return
            print()
        if whiptail is None:
            print("no whiptail here: nothing to type side by side")
        else:
            cpu, calls = compare_typing(binary, whiptail, strace, env, arguments.runs)
            print_comparison(cpu, calls, term)
    except (RuntimeError, OSError) as error:
        sys.exit("terminal_output: %s" % error)


if __name__ == "__main__":
    main()
