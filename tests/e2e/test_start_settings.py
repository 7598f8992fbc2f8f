"""What the operator sets before the start, in an 80x25 terminal: the
start-up message about a printer that cannot be opened, whose path holds
bytes that would act on the terminal, written with those bytes escaped."""

import os
import re
import sys

from tmux_session import Session, run_tests
from test_start_screen import assert_terminal_restored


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
                                               os.strerror(2))
        assert lines == [expected.encode(), b""], "stderr is %r, expected %r" % (lines, expected)
        session.wait_until(lambda: re.search(r"Runtime error 2\b", session.history_text()),
                           "'Runtime error 2'")
        assert_terminal_restored(session)


TESTS = [
    test_printer_that_cannot_be_opened_is_reported_with_its_control_bytes_escaped,
]

if __name__ == "__main__":
    sys.exit(run_tests(TESTS))
