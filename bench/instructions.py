"""Instructions a keystroke costs, beside whiptail, counted by callgrind.

CPU time on a shared machine moves with its load; the instructions a program
executes for the same keys do not. Each program runs under callgrind on a
pseudo-terminal of the given size, is typed the same keys one at a time
(each handled before the next comes, as a typist's are), and quits; two runs
that differ only in how many keys of a kind they were typed give, by their
difference, the instructions of one such key, without start-up or the end.
Start-up is a run that quits at once. Each figure is taken twice, and the
spread between the two is shown, so a figure that is not deterministic
shows as such.

    python3 bench/instructions.py build-bench/formpad [--sizes 80x25 132x60] [--check]

Targets, as the program keeps them (formpad / whiptail): a typed character,
a Backspace and start-up each below 1.0 at every size, and a Backspace
below 2 typed characters. With --check (make bench-check, which CI runs) a
target missed fails the run.
"""

import argparse
import fcntl
import os
import pty
import re
import select
import shutil
import struct
import sys
import tempfile
import termios
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from terminal_output import (ESC, HOME, START_SCREEN_MARK, WHIPTAIL_ARGUMENTS,  # noqa: E402
                             WHIPTAIL_HOME, WHIPTAIL_READY, environment, visible_text,
                             waiting_for_input)

TIMEOUT = 120.0  # callgrind runs a program some fifty times slower
SETTLE = 0.05  # no output for this long, and waiting for input: the key is done
BACKSPACE = b"\x7f"
FEW, MANY = 5, 25  # keys of a kind in the two runs whose difference is counted
TOTAL = re.compile(rb"^(?:summary|totals): (\d+)", re.MULTILINE)
MOST_OF_WHIPTAIL = 1.0
MOST_TYPED_CHARACTERS_PER_BACKSPACE = 2.0


class Program:
    def __init__(self, name, argv, ready, home, quit_keys):
        self.name, self.argv, self.ready, self.home, self.quit_keys = (
            name, argv, ready, home, quit_keys)


def counted(program, size, keys, term="xterm-256color"):
    """The instructions callgrind counted for a run typed keys, one at a time."""
    work = tempfile.mkdtemp(prefix="formpad-callgrind-")
    out = os.path.join(work, "callgrind.out")
    env = environment(term)
    env["FORMPAD_LPT1"] = os.path.join(work, "lpt1.out")
    master, slave = pty.openpty()
    columns, rows = size
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
    pid = os.fork()
    if pid == 0:
        try:
            os.setsid()
            fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
            for fd in (0, 1):
                os.dup2(slave, fd)
            os.dup2(os.open(os.devnull, os.O_WRONLY), 2)
            os.chdir(work)
            argv = ["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out] + program.argv
            os.execvpe(argv[0], argv, env)
        finally:
            os._exit(127)
    os.close(slave)
    output = b""

    def settle():
        nonlocal output
        deadline = time.monotonic() + TIMEOUT
        quiet_since = time.monotonic()
        while time.monotonic() < deadline:
            if select.select([master], [], [], SETTLE)[0]:
                try:
                    output += os.read(master, 65536)
                except OSError:
                    return
                quiet_since = time.monotonic()
            elif time.monotonic() - quiet_since >= SETTLE and waiting_for_input(pid):
                return
        raise RuntimeError("%s did not settle" % program.name)

    try:
        deadline = time.monotonic() + TIMEOUT
        while program.ready not in visible_text(output):
            if time.monotonic() > deadline:
                raise RuntimeError("%s did not start: %r" % (program.name, output[-300:]))
            if select.select([master], [], [], 0.1)[0]:
                output += os.read(master, 65536)
        settle()
        for key in keys:
            os.write(master, key)
            settle()
        for key in program.quit_keys:
            os.write(master, key)
            settle()
        os.waitpid(pid, 0)
        with open(out, "rb") as profile:
            found = TOTAL.search(profile.read())
        if not found:
            raise RuntimeError("no total in %s's profile" % program.name)
        return int(found.group(1))
    finally:
        os.close(master)
        shutil.rmtree(work, ignore_errors=True)


def per_key(program, size, before, key):
    """Instructions of one key typed after the keys before."""
    few = counted(program, size, [program.home] + before + [key] * FEW)
    many = counted(program, size, [program.home] + before + [key] * MANY)
    return (many - few) / (MANY - FEW)


def figures(program, size):
    typed = [b"x"] * MANY
    return {
        "typed character": per_key(program, size, [], b"x"),
        "Backspace": per_key(program, size, typed, BACKSPACE),
        "start-up and quit": float(counted(program, size, [])),
    }


def twice(program, size):
    first, second = figures(program, size), figures(program, size)
    return {what: (first[what], abs(first[what] - second[what]) / max(first[what], 1))
            for what in first}


def report(size_text, results):
    """Prints the figures at one size; returns the targets they miss."""
    missed = []
    print("instructions at %s (two runs' spread in brackets)" % size_text)
    for what in results["formpad"]:
        ours, spread = results["formpad"][what]
        line = "  %-18s formpad %12.0f (%.3f%%)" % (what, ours, spread * 100)
        if "whiptail" in results:
            theirs, their_spread = results["whiptail"][what]
            ratio = ours / theirs
            line += "  whiptail %12.0f (%.3f%%)  ratio %.2f (target below %.2f)" % (
                theirs, their_spread * 100, ratio, MOST_OF_WHIPTAIL)
            if ratio >= MOST_OF_WHIPTAIL:
                missed.append("%s at %s: %.2f of whiptail's" % (what, size_text, ratio))
        print(line)
    typed, backspace = results["formpad"]["typed character"][0], results["formpad"]["Backspace"][0]
    per_typed = backspace / typed
    print("  Backspace / typed character: %.2f (target below %.0f)" % (
        per_typed, MOST_TYPED_CHARACTERS_PER_BACKSPACE))
    if per_typed >= MOST_TYPED_CHARACTERS_PER_BACKSPACE:
        missed.append("a Backspace at %s: %.2f typed characters" % (size_text, per_typed))
    return missed


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("formpad")
    parser.add_argument("--sizes", nargs="+", default=["80x25", "132x60"])
    parser.add_argument("--check", action="store_true",
                        help="fail where a target is missed, or cannot be measured")
    args = parser.parse_args()
    whiptail = shutil.which("whiptail")
    if shutil.which("valgrind") is None or (args.check and not whiptail):
        print("valgrind and whiptail are needed (scripts/install-deps.sh --bench)")
        return 1 if args.check else 0
    programs = [Program("formpad", [os.path.abspath(args.formpad)], START_SCREEN_MARK, HOME,
                        (ESC, b"y"))]
    if whiptail:
        programs.append(Program("whiptail", [whiptail, *WHIPTAIL_ARGUMENTS], WHIPTAIL_READY,
                                WHIPTAIL_HOME, (b"\r",)))
    missed = []
    for size_text in args.sizes:
        size = tuple(int(part) for part in size_text.split("x"))
        missed += report(size_text, {program.name: twice(program, size) for program in programs})
    for miss in missed:
        print("target missed: %s" % miss)
    return 1 if args.check and missed else 0


if __name__ == "__main__":
    sys.exit(main())
