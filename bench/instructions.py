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

    python3 bench/instructions.py build-bench/formpad [--sizes 80x25 132x60]

Targets, as the program keeps them (formpad / whiptail): a typed character,
a Backspace and start-up each below 1.0 at every size, and a Backspace
below 2 typed characters.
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


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("formpad")
    parser.add_argument("--sizes", nargs="+", default=["80x25", "132x60"])
    args = parser.parse_args()
    if shutil.which("valgrind") is None:
        print("valgrind is not installed: no instruction counts")
        return 0
    programs = [Program("formpad", [os.path.abspath(args.formpad)], START_SCREEN_MARK, HOME,
                        (ESC, b"y"))]
    whiptail = shutil.which("whiptail")
    if whiptail:
        programs.append(Program("whiptail", [whiptail, *WHIPTAIL_ARGUMENTS], WHIPTAIL_READY,
                                WHIPTAIL_HOME, (b"\r",)))
    for size_text in args.sizes:
        size = tuple(int(part) for part in size_text.split("x"))
        results = {program.name: twice(program, size) for program in programs}
        print("instructions at %s (two runs' spread in brackets)" % size_text)
        for what in results["formpad"]:
            ours, spread = results["formpad"][what]
            line = "  %-18s formpad %12.0f (%.3f%%)" % (what, ours, spread * 100)
            if "whiptail" in results:
                theirs, their_spread = results["whiptail"][what]
                line += "  whiptail %12.0f (%.3f%%)  ratio %.2f (target below 1.00)" % (
                    theirs, their_spread * 100, ours / theirs)
            print(line)
        typed, backspace = results["formpad"]["typed character"][0], results["formpad"]["Backspace"][0]
        print("  Backspace / typed character: %.2f (target below 2)" % (backspace / typed))
    return 0


if __name__ == "__main__":
    sys.exit(main())
