"""What the operator sets before the start, in an 80x25 terminal: the left
margin from FORMPAD_MARGIN, offered by the margin prompt and used by every
print from the first; a margin that cannot be used, refused before the
terminal is touched; and the start-up message about a printer that cannot be
opened, whose path holds bytes that would act on the terminal, written with
those bytes escaped."""

import os
import re
import sys

from tmux_session import Session, run_tests
from test_printing import (PRINT_MENU, PRINT_MENU_STRETCHES, SAMPLE, form_bytes, job_note,
                           lpt, open_print_menu, pattern_bytes, wait_for_editor, wait_for_file,
                           wait_for_status)
from test_start_screen import assert_terminal_restored, start_and_wait

MARGIN_PROMPT = "Printer left margin (0 .. 99): [%d]"


def test_margin_from_the_environment_serves_every_print(binary):
    """At margin 0 the alignment pattern, a picture of the paper, comes out
    with its lines from column 1; the prompt offers 0, and Enter keeps it."""
    with Session(binary, env={"FORMPAD_MARGIN": "0"}) as session:
        start_and_wait(session)
        open_print_menu(session)
        session.type_text("a")
        expected = pattern_bytes(0)
        wait_for_file(session, lpt(session, 1), expected, "the alignment pattern at margin 0")
        session.send_keys("Escape")
        wait_for_editor(session, SAMPLE, 1, 3, "the data screen after the pattern")
        open_print_menu(session)
        session.type_text("m")
        wait_for_status(session, MARGIN_PROMPT % 0, [], "the margin prompt offering 0")
        session.send_keys("Enter")
        wait_for_status(session, PRINT_MENU, PRINT_MENU_STRETCHES, "the print menu after Enter")
        session.type_text("p")
        wait_for_editor(session, SAMPLE, 1, 3, "the editor after printing at margin 0",
                        note=job_note(session, "Form 1"))
        expected += form_bytes(SAMPLE, 0)
        wait_for_file(session, lpt(session, 1), expected, "the form at margin 0")
        # Chosen in the menu, another margin serves the rest of the run.
        open_print_menu(session)
        session.type_text("m")
        wait_for_status(session, MARGIN_PROMPT % 0, [], "the margin prompt again")
        session.type_text("12")
        session.margin = 12
        wait_for_status(session, PRINT_MENU, PRINT_MENU_STRETCHES, "the print menu after 12")
        session.type_text("p")
        # Another margin, the same values: the same form printed again.
        wait_for_editor(session, SAMPLE, 1, 3, "the editor after printing at margin 12",
                        note=job_note(session, "Form 1"))
        expected += form_bytes(SAMPLE, 12)
        wait_for_file(session, lpt(session, 1), expected, "the form at margin 12")


def test_a_margin_it_cannot_use_is_refused_before_the_terminal_is_touched(binary):
    for value, shown in (("abc", "abc"), ("100", "100"), ("-1", "-1"), (" 4x", " 4x"),
                         ("5\x1b[2J", "5\\x1b[2J")):
        what = "FORMPAD_MARGIN=%r" % value
        with Session(binary, env={"FORMPAD_MARGIN": value}, log_from_start=True) as session:
            rc = session.wait_for_exit()
            assert rc == 2, "%s: exit code %d, expected 2" % (what, rc)
            lines = session.stderr_text().splitlines()
            assert lines == ["formpad: FORMPAD_MARGIN must be a whole number from 0 to 99, "
                             "not '%s'" % shown], "%s: stderr is %r" % (what, lines)
            assert session.output_bytes() == b"", "%s: wrote %r to the terminal" % (
                what, session.output_bytes()[:120])
            assert_terminal_restored(session)
            assert os.listdir(session.work_dir) == [], "%s: %r" % (what, os.listdir(session.work_dir))


def test_printer_that_cannot_be_opened_is_reported_with_its_control_bytes_escaped(binary):
    """ESC, BEL, newline, the C1 control CSI and a lone 9B byte in the path
    of a missing directory: one line on stderr, each of them as \\xNN, the
    accented letter as it is."""
    session = Session(binary)
    # "\udc9b" is how the environment is handed the lone byte 9B.
    directory = "gone\x1b]0;owned\a\n\x9b2J\udc9bfolder-r\u00e9sum\u00e9"
    shown = "gone\\x1b]0;owned\\x07\\x0a\\xc2\\x9b2J\\x9bfolder-r\u00e9sum\u00e9"
    session.env["FORMPAD_LPT1"] = os.path.join(session.root, directory, "lpt1.prn")
    with session:
        rc = session.wait_for_exit()
        assert rc == 2, "exit code %d, expected 2 (no such file or directory)" % rc
        with open(session.harness_file("stderr"), "rb") as err:
            lines = err.read().split(b"\n")
        expected = "formpad: LPT1 (%s): %s" % (os.path.join(session.root, shown, "lpt1.prn"),
                                               os.strerror(2) + ": a folder on its path is missing")
        assert lines == [expected.encode(), b""], "stderr is %r, expected %r" % (lines, expected)
        session.wait_until(lambda: re.search(r"Runtime error 2\b", session.history_text()),
                           "'Runtime error 2'")
        assert_terminal_restored(session)


TESTS = [
    test_margin_from_the_environment_serves_every_print,
    test_a_margin_it_cannot_use_is_refused_before_the_terminal_is_touched,
    test_printer_that_cannot_be_opened_is_reported_with_its_control_bytes_escaped,
]

if __name__ == "__main__":
    sys.exit(run_tests(TESTS))
