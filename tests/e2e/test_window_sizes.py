"""The usual 80x24 window serves the whole program as 80x25 does. The same
keys, typed into a window of each size side by side, give the same screen on
rows 1 to 24 at every step (the data screens, a help page, the print menu,
the paper-thickness page, the printer prompt), nothing ever on row 25, and
the same bytes on paper."""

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


def shown(session, rows=24):
    """Rows 1 to `rows` as text and reverse-video stretches, and the cursor."""
    return (session.lines()[:rows], [reverse_stretches(row) for row in session.cells()[:rows]],
            session.cursor())


def test_80x24_shows_what_80x25_shows(binary):
    with Session(binary, size=(80, 25)) as tall, Session(binary, size=(80, 24)) as usual:
        for session in (tall, usual):
            start_and_wait(session)
        assert shown(usual) == shown(tall), "the start screen\n" + usual.describe()
        for what, keys, done in STEPS:
            for session in (tall, usual):
                send(session, keys)
                session.wait_until(lambda: done(session.lines()), what)
            usual.wait_until(lambda: shown(usual) == shown(tall),
                             "%s: the same rows 1-24 and cursor as at 80x25\n%s" % (
                                 what, tall.describe()))
            assert tall.lines()[24].strip() == "", "%s: row 25 drawn on\n%s" % (
                what, tall.describe())
        printed = {name: file_bytes(os.path.join(session.work_dir, "lpt1.prn"))
                   for name, session in (("80x25", tall), ("80x24", usual))}
        assert printed["80x24"], "nothing printed at 80x24"
        assert printed["80x24"] == printed["80x25"], first_difference(printed["80x24"],
                                                                      printed["80x25"])


TESTS = [test_80x24_shows_what_80x25_shows]

if __name__ == "__main__":
    sys.exit(run_tests(TESTS))
