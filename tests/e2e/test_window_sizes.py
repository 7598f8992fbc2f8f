"""The usual 80x24 window, and the 80x23 of tmux's pane in it, serve the whole
program as 80x25 does. The same keys, typed into a window of each size side
by side, give the same screen at every step (the data screens, a help page,
the print menu, the paper-thickness page, the printer prompt): rows 1 to 24
at 80x24, and at 80x23 the same less row 4, which is blank at 80x25 as row
25 is. The bytes on paper are the same too."""

import os
import sys

from tmux_session import Session, reverse_stretches, run_tests
from test_printing import file_bytes, first_difference
from test_start_screen import start_and_wait


def text(row_text):
    return lambda lines: row_text in lines


def on_row(row, row_text):
    return lambda lines: row_text in lines[row - 1]


def not_on_row(row, row_text):
    return lambda lines: row_text not in lines[row - 1]


def every(*conditions):
    return lambda lines: all(condition(lines) for condition in conditions)


# (what, keys for send_keys or ("text", literal), when the step has been acted on)
STEPS = [
    ("the payer's name typed", ("text", "AdaLovelace"), on_row(9, "AdaLovelace")),
    ("PgDn to the recipient", ["PageDown"], on_row(5, "Screen 2 - Recipient")),
    ("the recipient's ID typed", ("text", "123-45-6789"), on_row(7, "123-45-6789")),
    ("PgDn to the amounts", ["PageDown"], on_row(5, "Screen 3 - Amounts")),
    ("rents typed", ("text", "1200.00"), on_row(7, "1200.00")),
    ("F1, the first help page", ["F1"], on_row(7, "F1 or Alt-H  - Help")),
    ("F1 again, the next page", ["F1"], not_on_row(7, "F1 or Alt-H  - Help")),
    ("Esc back to the form", ["Escape"], on_row(5, "Screen 3 - Amounts")),
    ("Alt-P, the print menu", ["M-p"], on_row(23, "Print form")),
    ("A, the paper-thickness page and the pattern",
     ["a"], every(on_row(5, "Paper Thickness Setting"), on_row(23, "Print form"))),
    ("S, the printer number prompt", ["s"], on_row(23, "Printer number")),
    ("Esc, the print menu again", ["Escape"], on_row(23, "Print form")),
    ("M, the margin prompt", ["m"], on_row(23, "Printer left margin")),
    ("a margin of 7", ("text", "07"), on_row(23, "Print form")),
    ("P, the form printed", ["p"], on_row(23, "F1-help")),
]


def send(session, keys):
    if isinstance(keys, tuple):
        session.type_text(keys[1])
    else:
        session.send_keys(*keys)


BLANK_ROW = 4  # between the title box and the data screen


def pc_view(session, rows):
    """The PC's rows 1 to 24 as a window of `rows` rows shows them, as text
    and reverse-video stretches, and the cursor's place on the PC screen. A
    window of 23 rows has no row 4: it stands as None."""
    lines = session.lines()[:rows]
    stretches = [reverse_stretches(row) for row in session.cells()[:rows]]
    column, row = session.cursor()
    if rows < 24:
        lines.insert(BLANK_ROW - 1, None)
        stretches.insert(BLANK_ROW - 1, None)
        if row >= BLANK_ROW:
            row += 1
    return lines, stretches, (column, row)


def as_shown_at(view, rows):
    """What of the PC's rows a window of `rows` rows has."""
    lines, stretches, cursor = view
    if rows < 24:
        lines, stretches = list(lines), list(stretches)
        lines[BLANK_ROW - 1] = stretches[BLANK_ROW - 1] = None
    return lines, stretches, cursor


def test_80x24_and_80x23_show_what_80x25_shows(binary):
    sizes = {"80x25": 25, "80x24": 24, "80x23": 23}
    sessions = {name: Session(binary, size=(80, rows)) for name, rows in sizes.items()}
    try:
        for session in sessions.values():
            session.__enter__()
        tall = sessions["80x25"]
        start_and_wait(tall)

        def same_as_tall(what):
            expected = pc_view(tall, 24)
            for name in ("80x24", "80x23"):
                session, rows = sessions[name], sizes[name]
                session.wait_until(
                    lambda: pc_view(session, rows) == as_shown_at(expected, rows),
                    "%s: the PC's rows and cursor at %s as at 80x25\n%s" % (
                        what, name, tall.describe()))
            for row in (BLANK_ROW, 25):
                assert tall.lines()[row - 1].strip() == "", "%s: row %d drawn on\n%s" % (
                    what, row, tall.describe())

        same_as_tall("the start screen")
        for what, keys, done in STEPS:
            for name, session in sessions.items():
                send(session, keys)
                lines = lambda: [line or "" for line in pc_view(session, sizes[name])[0]]
                session.wait_until(lambda: done(lines()), what)
            same_as_tall(what)
        printed = {name: file_bytes(os.path.join(session.work_dir, "lpt1.prn"))
                   for name, session in sessions.items()}
        for name in ("80x24", "80x23"):
            assert printed[name], "nothing printed at " + name
            assert printed[name] == printed["80x25"], first_difference(printed[name],
                                                                       printed["80x25"])
    finally:
        for session in sessions.values():
            session.__exit__(None, None, None)


TESTS = [test_80x24_and_80x23_show_what_80x25_shows]

if __name__ == "__main__":
    sys.exit(run_tests(TESTS))
