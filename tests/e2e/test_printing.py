"""Printing as the user does it in an 80x25 terminal: the print menu, the
bytes that reach the printer file, the paper-thickness help, feeds, margin and
printer selection, and printers that are not ready, fail or are spooler
commands. A printer failure never ends the program: the menu reports it and
the typed form is kept. No printer can hold the program up (a FIFO with no
reader, a reader that stops reading), none is left running when the program is
ended, the program's own terminal and a bar with no command are refused, and a
printer file moved away is created afresh. Every job that goes through is
confirmed on row 24, a form by its number in the run, and a run that sent a
form ends with a summary of where each went."""

import os
import re
import shlex
import shutil
import signal
import sys

from tmux_session import DEFAULT_TIMEOUT, ROWS, Session, Skipped, reverse_stretches, run_tests
from test_start_screen import (BLANK_MARK, COMMAND_LINE, COMMAND_STRETCHES, DATA_TOP,
                               FIELD_COLUMN, QUIT_PROMPT, QUIT_QUESTION, SCREENS, STATUS_TOP,
                               TITLE_ROWS, assert_reversed,
                               assert_terminal_restored, expect_after_quit, expect_quit_question,
                               field_row, heading, overlay, render_markup, start_and_wait,
                               wait_for_cursor)

# --- the printed form, built from the layout ---------------------------------

FIELD_LENGTHS = {
    1: [1, 1, 32, 32, 32, 32, 15],
    2: [15, 32, 32, 32, 32],
    3: [12] * 8 + [1],
}

# Each printed line: its items as (screen, field, print column), and the line
# ends written after it. The form is 22 line ends long.
PRINTED_LINES = [
    ([(1, 1, 28), (1, 2, 36)], 3),
    ([(1, 3, 1), (3, 1, 35)], 1),
    ([(1, 4, 1)], 1),
    ([(1, 5, 1)], 1),
    ([(1, 6, 1), (3, 2, 35)], 2),
    ([(1, 7, 1), (2, 1, 18), (3, 3, 35), (3, 4, 49)], 2),
    ([(2, 2, 1), (3, 5, 35), (3, 6, 49)], 3),
    ([(2, 3, 1), (3, 7, 35), (3, 8, 49)], 2),
    ([(2, 4, 1), (3, 9, 59)], 2),
    ([(2, 5, 1)], 5),
]
FORM_LENGTH = 22
CRLF = b"\r\n"
PAGE_FEED = b"\x0c"

SAMPLE = {(screen, field): value
          for screen, (_, fields, _) in SCREENS.items()
          for field, (_, value) in enumerate(fields, start=1)}
PATTERN = {(screen, field): "X" * length
           for screen, lengths in FIELD_LENGTHS.items()
           for field, length in enumerate(lengths, start=1)}

# The alignment pattern as it must come out at margin 0, typed line by line,
# so that the builder above is checked against a picture of the paper.
X = "X"
PATTERN_AT_MARGIN_0 = [
    " " * 27 + X + " " * 7 + X, "", "",
    X * 32 + "  " + X * 12,
    X * 32,
    X * 32,
    X * 32 + "  " + X * 12, "",
    X * 15 + "  " + X * 15 + "  " + X * 12 + "  " + X * 12, "",
    X * 32 + "  " + X * 12 + "  " + X * 12, "", "",
    X * 32 + "  " + X * 12 + "  " + X * 12, "",
    X * 32 + " " * 26 + X, "",
    X * 32, "", "", "", "",
]


def form_bytes(values, margin):
    """One form as the printer must receive it: the margin only ahead of
    printed lines, blank lines as bare CR LF, no form feed."""
    out = b""
    for items, line_ends in PRINTED_LINES:
        text = ""
        for screen, field, column in items:
            text = text.ljust(column - 1) + values[(screen, field)]
        out += (" " * margin + text[:79]).encode("cp437") + CRLF * line_ends
    return out


def pattern_bytes(margin):
    return b"".join(((" " * margin + line) if line else "").encode() + CRLF
                    for line in PATTERN_AT_MARGIN_0)


# --- what the screen shows ----------------------------------------------------------

PRINT_MENU, PRINT_MENU_STRETCHES = render_markup(
    r"\! P\!rint form \! A\!lignment pattern \! F\!eed " r"\! S\!elect printer \! M\!argin \!Esc\!-exit")
FEED_MENU, FEED_MENU_STRETCHES = render_markup(r"\! F\!ormFeed  \! P\!ageFeed  \!Esc\!-exit")

PAPER_THICKNESS_HELP = [
    "┌──── Paper Thickness Setting " + "─" * 48 + "┐",
    "",
    "Older Epson 9-pin printers have a lever marked [- +] located near the",
    "platen left end;",
    "move toward [+]      ╔═ Epson FX-80 ══════════════════ rear ═══╗",
    "(printer front)      ║                                         ║",
    "for thicker stock.   ║          ┌───╗ ─                        ║",
    "                     ║          │ 1 ║ ·  Do not use - shortens head life",
    "Newer Epsons may     ║          │ 2 ║ ·                        ║",
    "have similar         ║ Std.     │ 3 ║ ·  Single sheet, normal  ║",
    "levers without       ║          │ 4 ║ ·                        ║",
    "[- +] markings,      ║          │ 5 ║ ·                        ║",
    "with numbered        ║ Thick    │ 6 ║ ·  Multi-part or heavy   ║",
    "positions            ║          └═══╝ ┼                        ║",
    "1 through 8.         ║                                         ║",
    "                     ╚═ Paper-thickness lever ═══════ front ═══╝",
]


def data_screen(values, screen, status_line, editing, note=""):
    """The whole screen showing one data screen with the given values; the
    field being edited shows its blanks as blank marks. A note, if any, is on
    row 24."""
    rows = dict(TITLE_ROWS)
    rows.update({row: "" for row in range(4, 26)})
    rows[DATA_TOP] = overlay("", FIELD_COLUMN, heading(screen))
    for field, (label, _) in enumerate(SCREENS[screen][1], start=1):
        value = values[(screen, field)]
        if field == editing:
            value = value.replace(" ", BLANK_MARK)
        rows[field_row(field)] = overlay(label, FIELD_COLUMN, value)
    rows[STATUS_TOP] = status_line
    rows[24] = note
    return rows


def showable(text):
    """What the screen's cells show of a text from outside the program: each
    character as itself where code page 437 has it, '?' for a control
    character and for one the code page lacks."""
    shown = ""
    for character in text:
        code = ord(character)
        if code < 0x20 or 0x7F <= code < 0xA0:
            shown += "?"
            continue
        try:
            character.encode("cp437")
            shown += character
        except UnicodeEncodeError:
            shown += "?"
    return shown


SHORTEST_CUT_WORD = 12


def cut_in_the_middle(text, width):
    if len(text) <= width:
        return text
    if width <= 3:
        return text[:width]
    head = (width - 3) // 2
    return text[:head] + "..." + text[len(text) - (width - 3 - head):]


def fit_row(text, width=80):
    """A message from outside the program as its row holds it: where it is
    too long, its longest words (paths, commands, names) are cut in their
    middle, the longest first and none below 12 cells, and the text's own
    middle only where that is not enough."""
    words = []
    start = 0
    for word in text.split(" "):
        if word:
            words.append([start, len(word)])
        start += len(word) + 1
    while len(text) > width:
        cuttable = [i for i, (_, length) in enumerate(words) if length > SHORTEST_CUT_WORD]
        if not cuttable:
            break
        index = max(cuttable, key=lambda i: (words[i][1], i))
        at, length = words[index]
        cut = cut_in_the_middle(text[at:at + length],
                                max(SHORTEST_CUT_WORD, length - min(len(text) - width, length)))
        text = text[:at] + cut + text[at + length:]
        for word in words:
            if word[0] > at:
                word[0] -= length - len(cut)
        words[index][1] = 0
    return cut_in_the_middle(text, width)


def job_note(session, label, port=1):
    """Row 24 after a job went through the port, until the next key: label is
    "Form N", "Pattern" or "Feed"; the port is the session's FORMPAD_LPTn, or
    its default file when that is not set. A feed puts nothing on paper and a
    command is only handed the job, so both are "sent"."""
    where = session.env.get("FORMPAD_LPT%d" % port)
    verb = "sent" if label == "Feed" or (where or "").startswith("|") else "printed"
    if where is None:
        text = "%s %s to lpt%d.prn in this folder; FORMPAD_LPT%d names a printer" % (
            label, verb, port, port)
    else:
        text = "%s %s: LPT%d, %s" % (label, verb, port, where)
    return fit_row(showable(text))


def settings_row(session):
    """Row 24 under the print menu: the port in use, where it prints, and the
    margin, as the session's own record of them has it (session.printer,
    session.margin; LPT1 and 4 unless a test changed them)."""
    started = (session.env.get("FORMPAD_MARGIN") or "").strip()
    port = getattr(session, "printer", 1)
    margin = getattr(session, "margin", int(started) if started else 4)
    where = session.env.get("FORMPAD_LPT%d" % port) or "lpt%d.prn" % port
    head, tail = "LPT%d " % port, "   margin %d" % margin
    return head + cut_in_the_middle(showable(where), 80 - len(head) - len(tail)) + tail


def ports_row(session):
    """Row 24 below the printer-number prompt: where each port prints, by the
    session's FORMPAD_LPTn, long ones cut in their middle to fit 80 columns,
    a short one never cut for a long one's sake."""
    shown = [showable(session.env.get("FORMPAD_LPT%d" % number) or "lpt%d.prn" % number)
             for number in (1, 2, 3)]
    room = 80 - 3 * len("1 ") - 2 * len("   ")
    widths = [0, 0, 0]
    for waiting, port in zip((3, 2, 1), sorted(range(3), key=lambda port: len(shown[port]))):
        widths[port] = min(len(shown[port]), room // waiting)
        room -= widths[port]

    def cut(text, width):
        if len(text) <= width:
            return text
        head = (width - 3) // 2
        return text[:head] + "..." + text[len(text) - (width - 3 - head):]
    return "   ".join("%d %s" % (port + 1, cut(text, widths[port]))
                       for port, text in enumerate(shown))


def printer_message(text):
    """A printer message on the status row: the text, then "Any key" reversed."""
    return text + " -- Any key", [(len(text) + 5, "Any key")]


def wait_for_status(session, line, stretches, what, timeout=DEFAULT_TIMEOUT, below=None):
    """The status row and its reverse video, with the row below it showing
    exactly below (a failure's reason); by default nothing, or under the
    print menu its settings row."""
    if below is None:
        below = settings_row(session) if line == PRINT_MENU else ""
    session.wait_for_rows({STATUS_TOP: line, 24: below}, what, timeout)
    shown = reverse_stretches(session.cells()[STATUS_TOP - 1])
    assert shown == stretches, "%s: reverse video on row %d is %r, expected %r\n%s" % (
        what, STATUS_TOP, shown, stretches, session.describe())


def open_print_menu(session):
    session.send_keys("M-p")
    wait_for_status(session, PRINT_MENU, PRINT_MENU_STRETCHES, "the print menu")


def prompt_and_answer(session, prompt, answer, below=""):
    wait_for_status(session, prompt, [], "the prompt " + prompt, below=below)
    session.type_text(answer)
    if prompt.startswith("Printer left margin"):
        session.margin = int(answer)
    wait_for_status(session, PRINT_MENU, PRINT_MENU_STRETCHES, "the print menu after " + prompt)


def select_printer(session, current, number):
    session.type_text("s")
    below = ports_row(session)
    session.printer = number
    prompt_and_answer(session, "Printer number (1 .. 3): [%d]" % current, str(number), below=below)


def wait_for_buzz(session, bells_before, what):
    session.wait_until(lambda: session.bell_count() > bells_before, "the error buzz for " + what)


def print_to_a_failing_printer(session, message, what, below="", timeout=DEFAULT_TIMEOUT):
    """P in the print menu: the message with its buzz and the reason below it,
    then any key brings the print menu back."""
    bells = session.bell_count()
    session.type_text("p")
    wait_for_status(session, *printer_message(message), what, timeout, below=below)
    wait_for_buzz(session, bells, what)
    session.type_text("x")
    wait_for_status(session, PRINT_MENU, PRINT_MENU_STRETCHES, "the print menu after " + what)


# --- printer files ------------------------------------------------------------------


def file_bytes(path):
    try:
        with open(path, "rb") as printed:
            return printed.read()
    except FileNotFoundError:
        return None


def first_difference(shown, expected):
    if shown is None:
        return "the file does not exist"
    at = next((i for i, (a, b) in enumerate(zip(shown, expected)) if a != b),
              min(len(shown), len(expected)))
    return "%d bytes, expected %d; first difference at byte %d:\n  shown    %r\n  expected %r" % (
        len(shown), len(expected), at, shown[max(0, at - 40):at + 40], expected[max(0, at - 40):at + 40])


def wait_for_file(session, path, expected, what):
    """Waits until the file holds exactly the expected bytes."""
    try:
        session.wait_until(lambda: file_bytes(path) == expected, what)
    except AssertionError:
        raise AssertionError("%s: %s is wrong: %s\n%s" % (
            what, path, first_difference(file_bytes(path), expected), session.describe())) from None


def printer_session(binary, env_in_root):
    """A session whose environment may name paths beside its working directory."""
    session = Session(binary)
    session.env.update(env_in_root(session.root))
    return session


def lpt(session, number):
    return os.path.join(session.work_dir, "lpt%d.prn" % number)


# --- typing a form ---------------------------------------------------------------


def type_into_field(session, text):
    """Erases the field with ^E and types text; the stored value is filled out
    to the field's length when the edit ends."""
    session.send_keys("C-e")
    session.type_text(text)


def type_a_form(session):
    """The typical road: the payer's name, the recipient's ID and name, two
    amounts, and box 9 cleared. The cursor stays on box 9. Returns the form's
    values.

    Box 9 is cleared with ^E rather than a typed space, which would beep at the
    end of the one-position field; the terminal bell is rate-limited, so that
    beep could swallow the buzz a printer test waits for."""
    typed = {(1, 3): "Acme Widget Co", (2, 1): "12-3456789", (2, 2): "Jane Q. Public",
             (3, 1): "1200.00", (3, 4): "250.00", (3, 9): ""}
    values = dict(SAMPLE)
    for (screen, field), text in typed.items():
        values[(screen, field)] = text.ljust(FIELD_LENGTHS[screen][field - 1])
    start_and_wait(session)
    type_into_field(session, typed[(1, 3)])
    session.send_keys("Enter", "PageDown")
    wait_for_cursor(session, (FIELD_COLUMN, field_row(1)), "recipient's ID")
    type_into_field(session, typed[(2, 1)])
    session.send_keys("Enter")
    type_into_field(session, typed[(2, 2)])
    session.send_keys("Enter", "PageDown")
    session.wait_for_rows({DATA_TOP: overlay("", FIELD_COLUMN, heading(3))}, "screen 3")
    wait_for_cursor(session, (FIELD_COLUMN, field_row(1)), "box 1")
    type_into_field(session, typed[(3, 1)])
    session.send_keys("Enter", "Enter", "Enter")
    type_into_field(session, typed[(3, 4)])
    session.send_keys(*["Enter"] * 5)
    wait_for_cursor(session, (FIELD_COLUMN, field_row(9)), "box 9")
    type_into_field(session, typed[(3, 9)])
    session.wait_for_rows(data_screen(values, 3, COMMAND_LINE, editing=9), "screen 3 typed")
    return values


def wait_for_editor(session, values, screen, field, what, note=""):
    session.wait_for_rows(data_screen(values, screen, COMMAND_LINE, editing=field, note=note), what)
    wait_for_cursor(session, (FIELD_COLUMN, field_row(field)), what)
    assert_reversed(session, {DATA_TOP: [(FIELD_COLUMN, heading(screen))],
                              STATUS_TOP: COMMAND_STRETCHES}, what)


# --- the end of the run -----------------------------------------------------------

# What the program leaves on the terminal when it ends: the title box alone
# on rows 1-24; the summary begins on the row below.
LAST_SCREEN = [TITLE_ROWS.get(row, "").rstrip() for row in range(1, ROWS)]


def quit_with_y(session, values, screen):
    """Esc from the editor on screen, showing values, and y to the question."""
    session.send_keys("Escape")
    session.wait_for_rows(data_screen(values, screen, QUIT_QUESTION, editing=None),
                          "the quit question")
    assert reverse_stretches(session.cells()[STATUS_TOP - 1]) == [(1, QUIT_PROMPT)], (
        session.describe())
    session.type_text("y")


def summary_after_quit(session):
    """Once the run has ended with exit code 0 and the terminal restored, the
    lines the run's summary wrote below the program's last screen, which is
    kept whole; a line the terminal wrapped comes back joined."""
    assert session.wait_for_exit() == 0, session.stderr_text()

    def summary():
        lines = [line.rstrip() for line in session.history_text().split("\n")]
        while lines and not lines[-1]:
            lines.pop()
        for start in range(len(lines) - len(LAST_SCREEN), -1, -1):
            if lines[start:start + len(LAST_SCREEN)] == LAST_SCREEN:
                return lines[start + len(LAST_SCREEN):]
        return None
    lines = session.wait_until(summary, "the run's summary below the title box")
    assert all(line.startswith("formpad: ") for line in lines), lines
    assert_terminal_restored(session)
    return lines


def form_title(number, values):
    """A form as the summary names it: its number and its recipient."""
    return "form %d (%s)" % (number, values[(2, 2)].rstrip())


# --- tests ----------------------------------------------------------------------


def check_expectations():
    assert sum(line_ends for _, line_ends in PRINTED_LINES) == FORM_LENGTH
    assert len(PATTERN_AT_MARGIN_0) == FORM_LENGTH
    assert form_bytes(PATTERN, 0) == pattern_bytes(0), first_difference(form_bytes(PATTERN, 0),
                                                                        pattern_bytes(0))
    for (screen, field), value in SAMPLE.items():
        assert len(value) == FIELD_LENGTHS[screen][field - 1], (screen, field, value)
    assert len(PRINT_MENU) == 69, PRINT_MENU
    assert [len(line) for line in PAPER_THICKNESS_HELP] == [79, 0, 69, 16, 64, 64, 64, 72] + [64] * 8


def test_typed_form_prints_at_its_columns(binary):
    with Session(binary) as session:
        values = type_a_form(session)
        expected = form_bytes(values, 4)
        for copies in (1, 2):
            open_print_menu(session)
            session.type_text("P" if copies == 1 else "p")
            # The menu closes at once and the field is edited again, the
            # file told of until the next key (Alt-P, or the end).
            wait_for_editor(session, values, 3, 9, "the editor after print %d" % copies,
                            note=job_note(session, "Form 1"))
            wait_for_file(session, lpt(session, 1), expected * copies, "print %d" % copies)


def test_alignment_pattern_with_the_help_page(binary):
    with Session(binary) as session:
        start_and_wait(session)
        open_print_menu(session)
        session.type_text("a")
        rows = {DATA_TOP + i: (line if i == 0 else "  " + line)
                for i, line in enumerate(PAPER_THICKNESS_HELP)}
        rows.update({21: "", 22: "", STATUS_TOP: PRINT_MENU, 24: job_note(session, "Pattern")})
        session.wait_for_rows(rows, "the paper-thickness help with the print menu")
        assert_reversed(session, {DATA_TOP: [(1, PAPER_THICKNESS_HELP[0])],
                                  STATUS_TOP: PRINT_MENU_STRETCHES}, "the paper-thickness help")
        wait_for_file(session, lpt(session, 1), pattern_bytes(4), "the alignment pattern")
        session.send_keys("Escape")
        wait_for_editor(session, SAMPLE, 1, 3, "the data screen after Esc")
        # A pattern is no form: the run ends without a summary.
        session.send_keys("Escape")
        expect_quit_question(session, "Escape")
        session.type_text("y")
        expect_after_quit(session)


def test_feeds_margin_and_printer_selection(binary):
    with printer_session(binary, lambda root: {"FORMPAD_LPT2": os.path.join(root, "second.out")}) \
            as session:
        second = os.path.join(session.root, "second.out")
        start_and_wait(session)
        open_print_menu(session)
        expected = b""
        # The letters work alone, shifted and with Alt.
        for feed_key, feed in (("f", CRLF * FORM_LENGTH), ("M-p", PAGE_FEED)):
            session.send_keys("F")
            wait_for_status(session, FEED_MENU, FEED_MENU_STRETCHES, "the feed menu")
            session.send_keys(feed_key)
            wait_for_status(session, PRINT_MENU, PRINT_MENU_STRETCHES, "the print menu after a feed",
                            below=job_note(session, "Feed"))
            expected += feed
            wait_for_file(session, lpt(session, 1), expected, "feed " + feed_key)
        session.send_keys("M-m")
        prompt_and_answer(session, "Printer left margin (0 .. 99): [4]", "07")
        session.type_text("p")
        wait_for_editor(session, SAMPLE, 1, 3, "the editor after printing at margin 7",
                        note=job_note(session, "Form 1"))
        expected += form_bytes(SAMPLE, 7)
        wait_for_file(session, lpt(session, 1), expected, "the form at margin 7")
        open_print_menu(session)
        select_printer(session, 1, 2)
        session.type_text("P")
        # The same values at another margin are still the same form.
        wait_for_editor(session, SAMPLE, 1, 3, "the editor after printing on LPT2",
                        note=job_note(session, "Form 1", 2))
        wait_for_file(session, second, form_bytes(SAMPLE, 7), "the form on LPT2")
        assert file_bytes(lpt(session, 1)) == expected, "LPT1 got more after LPT2 was selected"
        assert sorted(os.listdir(session.work_dir)) == ["lpt1.prn"], os.listdir(session.work_dir)


def test_a_job_to_a_default_file_says_where_it_went(binary):
    """With no printer named, each job tells on row 24, as plain text, which
    file it went to, until the next key. That key is not lost, and the screen
    is then exactly as it would be without the note. A port with a printer
    named tells its path instead."""
    with printer_session(binary, lambda root: {"FORMPAD_LPT2": os.path.join(root, "second.out")}) \
            as session:
        start_and_wait(session)
        open_print_menu(session)
        session.type_text("p")
        wait_for_editor(session, SAMPLE, 1, 3, "the editor after the form",
                        note=job_note(session, "Form 1"))
        assert_plain_row(session, 24, "the note")
        # Alt-P reaches the field editor as two reads; the note goes with it.
        open_print_menu(session)
        session.type_text("a")
        help_rows = {DATA_TOP + i: (line if i == 0 else "  " + line)
                     for i, line in enumerate(PAPER_THICKNESS_HELP)}
        session.wait_for_rows({**help_rows, STATUS_TOP: PRINT_MENU, 24: job_note(session, "Pattern")},
                              "the print menu after the pattern")
        # A key the menu passes over takes the note along and nothing else.
        session.type_text("x")
        session.wait_for_rows({**help_rows, STATUS_TOP: PRINT_MENU, 24: settings_row(session)},
                              "the print menu after a key it passes over")
        session.send_keys("F")
        wait_for_status(session, FEED_MENU, FEED_MENU_STRETCHES, "the feed menu")
        session.type_text("p")
        wait_for_status(session, PRINT_MENU, PRINT_MENU_STRETCHES, "the print menu after the feed",
                        below=job_note(session, "Feed"))
        session.send_keys("Escape")
        wait_for_editor(session, SAMPLE, 1, 3, "the editor after Esc")
        wait_for_file(session, lpt(session, 1),
                      form_bytes(SAMPLE, 4) + pattern_bytes(4) + PAGE_FEED, "the three jobs")
        open_print_menu(session)
        select_printer(session, 1, 2)
        session.type_text("p")
        wait_for_editor(session, SAMPLE, 1, 3, "the editor after printing on LPT2",
                        note=job_note(session, "Form 1", 2))
        assert_plain_row(session, 24, "the note of LPT2")
        wait_for_file(session, os.path.join(session.root, "second.out"), form_bytes(SAMPLE, 4),
                      "the form on LPT2")


def test_every_kind_of_port_confirms_each_job(binary):
    """A named path (with bytes the screen cannot show), a command and the
    default file: each job is confirmed on row 24 with the form's number in
    the run, which a reprint keeps and a changed form moves on, on whatever
    port; after the run the summary counts each form once, on the port that
    first printed it, and tells the reprints."""
    def ports(root):
        return {"FORMPAD_LPT2": os.path.join(root, "named-\u00e9\u20ac\x1b[7m.out"),
                "FORMPAD_LPT3": "|cat >> %s" % shlex.quote(os.path.join(root, "command.out"))}
    # (port, the payer's name typed before the job or None for a reprint, the form's number)
    jobs = [
        (2, "Payer of form 1", 1), (2, None, 1), (2, "Payer of form 2", 2),
        (3, "Payer of form 3", 3), (3, None, 3), (3, "Payer of form 4", 4),
        (1, "Payer of form 5", 5), (1, None, 5), (1, "Payer of form 6", 6),
        (1, "Payer of form 1", 1),  # typed again as it was printed on LPT2
    ]
    with printer_session(binary, ports) as session:
        files = {1: lpt(session, 1), 2: session.env["FORMPAD_LPT2"],
                 3: os.path.join(session.root, "command.out")}
        expected = {port: b"" for port in files}
        values = dict(SAMPLE)
        current = 1
        start_and_wait(session)
        for port, payer, number in jobs:
            what = "form %d on LPT%d" % (number, port)
            if payer is not None:
                type_into_field(session, payer)
                values[(1, 3)] = payer.ljust(FIELD_LENGTHS[1][2])
            open_print_menu(session)
            if port != current:
                select_printer(session, current, port)
                current = port
            session.type_text("p")
            wait_for_editor(session, values, 1, 3, "the editor after " + what,
                            note=job_note(session, "Form %d" % number, port))
            assert_plain_row(session, 24, "the note of " + what)
            expected[port] += form_bytes(values, 4)
            wait_for_file(session, files[port], expected[port], what)
        quit_with_y(session, values, 1)
        summary = summary_after_quit(session)
        # The path as the summary writes it, its escape byte escaped.
        named = session.env["FORMPAD_LPT2"].replace("\x1b", "\\x1b")
        command = session.env["FORMPAD_LPT3"]
        totals = ("formpad: transmittal:", "formpad: withheld (box 4)")
        assert [line for line in summary if not line.startswith(totals)] == [
            "formpad: 6 forms printed: 2 on LPT1 (lpt1.prn), 2 on LPT2 (%s), 2 on LPT3 (%s)"
            % (named, command),
            "formpad: %s printed 3 times: LPT2 %s, LPT2 %s, LPT1 lpt1.prn"
            % (form_title(1, values), named, named),
            "formpad: %s printed 2 times: LPT3 %s, LPT3 %s" % (form_title(3, values), command, command),
            "formpad: %s printed 2 times: LPT1 lpt1.prn, LPT1 lpt1.prn" % form_title(5, values),
        ], summary


def test_the_printer_number_prompt_shows_where_each_port_prints(binary):
    """Below the prompt, row 24 names each port's file, path, command or
    queue as it was named, a long one cut in its middle and control bytes as
    '?'; it stays while the prompt asks again after a refused digit, and goes
    with the prompt. Nothing is opened for it: no queue needs to exist."""
    long_path = "/srv/printers/\x1b[31mfront-office/tractor-feed-for-the-paper-forms.out"
    cases = [
        ({"FORMPAD_LPT2": "/var/spool/second.out", "FORMPAD_LPT3": "|lp -d epson -o raw"},
         "1 lpt1.prn   2 /var/spool/second.out   3 |lp -d epson -o raw", "Escape"),
        # LPT3's queue is asked about only once LPT3 is selected.
        ({"FORMPAD_LPT2": long_path, "FORMPAD_LPT3": "cups:q"},
         "1 lpt1.prn   2 /srv/printers/?[31mfront-...ed-for-the-paper-forms.out   3 cups:q", "s"),
    ]
    for ports, row, leave in cases:
        with printer_session(binary, lambda root: ports) as session:
            what = "the ports %r" % ports
            start_and_wait(session)
            open_print_menu(session)
            session.type_text("s")
            prompt = "Printer number (1 .. 3): [1]"
            wait_for_status(session, prompt, [], "the prompt for " + what, below=row)
            assert row == ports_row(session), (row, ports_row(session))
            assert_plain_row(session, 24, what)
            assert session.cursor() == (len(prompt) + 2, STATUS_TOP), session.describe()
            session.expect_bell(lambda: session.type_text("4"), "a refused digit")
            wait_for_status(session, prompt, [], "the prompt again for " + what, below=row)
            if leave == "s":
                session.type_text("s")
            else:
                session.send_keys(leave)
            wait_for_status(session, PRINT_MENU, PRINT_MENU_STRETCHES, "the print menu after " + what)
            session.send_keys("Escape")
            wait_for_editor(session, SAMPLE, 1, 3, "the editor after " + what)
            assert os.listdir(session.work_dir) == [], os.listdir(session.work_dir)


def test_the_print_menu_tells_the_printer_and_margin_in_force(binary):
    """Row 24 under the print menu names the port in use, where it prints
    (a default file, a device, a command, a queue, a long path cut in its
    middle) and the margin, follows every change, and goes with the menu."""
    long_path = "/srv/printers/front-office/tractor-feed-for-the-paper-forms/second-copy/out.prn"
    ports = {"FORMPAD_LPT2": "/dev/null", "FORMPAD_LPT3": "|cat >/dev/null"}
    with printer_session(binary, lambda root: ports) as session:
        start_and_wait(session)
        open_print_menu(session)
        steps = [
            (None, "LPT1 lpt1.prn   margin 4"),
            (("s", "2"), "LPT2 /dev/null   margin 4"),
            (("m", "09"), "LPT2 /dev/null   margin 9"),
            (("s", "3"), "LPT3 |cat >/dev/null   margin 9"),
        ]
        for keys, row in steps:
            if keys:
                session.type_text(keys[0])
                session.wait_until(lambda: session.lines()[STATUS_TOP - 1].startswith("Printer"),
                                   "the prompt for " + row)
                session.type_text(keys[1])
            session.wait_for_rows({STATUS_TOP: PRINT_MENU, 24: row}, "the print menu with " + row)
            assert_plain_row(session, 24, row)
        session.send_keys("Escape")
        wait_for_editor(session, SAMPLE, 1, 3, "the editor: the row went with the menu")
    # A port chosen is in force even where it failed to open.
    ports = {"FORMPAD_LPT2": long_path, "FORMPAD_LPT3": "cups:laser"}
    with printer_session(binary, lambda root: ports) as session:
        start_and_wait(session)
        open_print_menu(session)
        select_failing_printer(session, 1, 2, 2, fit_row(
            "No such file or directory: a folder on its path is missing"), "a missing folder")
        session.wait_for_rows(
            {24: "LPT2 /srv/printers/front-office/tra...paper-forms/second-copy/out.prn   margin 4"},
            "a long path cut in its middle")
        select_printer(session, 2, 3)
        session.wait_for_rows({24: "LPT3 cups:laser   margin 4"}, "a queue")


def test_not_ready_printer_from_a_status_file(binary):
    with printer_session(binary, lambda root: {
            "FORMPAD_LPT1_STATUS": os.path.join(root, "status")}) as session:
        status = os.path.join(session.root, "status")
        with open(status, "w") as byte:
            byte.write("0xB0\n")  # out of paper
        start_and_wait(session)
        open_print_menu(session)
        print_to_a_failing_printer(session, "Printer LPT1 not ready", "a printer that is not ready",
                                   below="the printer reports: out of paper")
        assert file_bytes(lpt(session, 1)) is None, "printed to a printer that was not ready"
        with open(status, "w") as byte:
            byte.write("0x90\n")
        session.type_text("p")
        # The port that was not ready began no job, so this is the run's first form.
        wait_for_editor(session, SAMPLE, 1, 3, "the editor after printing",
                        note=job_note(session, "Form 1"))
        wait_for_file(session, lpt(session, 1), form_bytes(SAMPLE, 4), "the form once ready")


def test_an_unusable_status_file_says_why(binary):
    """A status file that holds no status byte, and one that is gone: the
    port is not ready, and row 24 names the file and what is wrong with it."""
    with printer_session(binary, lambda root: {
            "FORMPAD_LPT1_STATUS": os.path.join(root, "status")}) as session:
        status = os.path.join(session.root, "status")
        with open(status, "w") as byte:
            byte.write("abc\n")
        start_and_wait(session)
        open_print_menu(session)
        print_to_a_failing_printer(
            session, "Printer LPT1 not ready", "a status file holding no byte",
            below=fit_row("status file " + status + " holds 'abc', not a status byte"))
        os.remove(status)
        session.type_text("p")
        wait_for_status(session, *printer_message("Printer LPT1 not ready"), "a status file gone",
                        below=fit_row("status file " + status + ": No such file or directory"))
        session.type_text("x")
        wait_for_status(session, PRINT_MENU, PRINT_MENU_STRETCHES, "the print menu after it")
        assert file_bytes(lpt(session, 1)) is None, "printed to a printer that was not ready"


def test_full_device_keeps_the_form(binary):
    with printer_session(binary, lambda root: {"FORMPAD_LPT2": "/dev/full"}) as session:
        values = type_a_form(session)
        open_print_menu(session)
        select_printer(session, 1, 2)
        print_to_a_failing_printer(session, "Printer LPT2 error 159", "a printer out of paper",
                                   below="No space left on device")
        session.send_keys("Escape")
        wait_for_editor(session, values, 3, 9, "screen 3 after the failed print")
        for screen, field in ((2, 1), (1, 3)):
            session.send_keys("PageUp")
            wait_for_editor(session, values, screen, field, "screen %d after the failed print" % screen)
        assert not session.exited(), session.stderr_text()
        assert file_bytes(lpt(session, 1)) is None, "LPT1 got output meant for LPT2"
        open_print_menu(session)
        select_printer(session, 2, 1)
        session.type_text("p")
        # The job that failed began, so the kept form is printed again as form 1.
        wait_for_editor(session, values, 1, 3, "the editor after printing on LPT1",
                        note=job_note(session, "Form 1"))
        wait_for_file(session, lpt(session, 1), form_bytes(values, 4), "the kept form on LPT1")


def test_spooler_command_gets_one_job_per_run(binary):
    def spooler(root):
        # tee keeps the bytes, wc counts each run's job on a line of its own.
        return {"FORMPAD_LPT3": "|tee -a %s | wc -c >> %s" % (
            shlex.quote(os.path.join(root, "spool.out")), shlex.quote(os.path.join(root, "jobs")))}
    with printer_session(binary, spooler) as session:
        spool = os.path.join(session.root, "spool.out")
        jobs = os.path.join(session.root, "jobs")
        form = form_bytes(SAMPLE, 4)
        start_and_wait(session)
        open_print_menu(session)
        select_printer(session, 1, 3)
        for copies in (1, 2):
            if copies == 2:
                open_print_menu(session)
            session.type_text("p")
            # The command is longer than the row: its note is cut at column 80.
            wait_for_editor(session, SAMPLE, 1, 3, "the editor after spooling job %d" % copies,
                            note=job_note(session, "Form 1", 3))
            wait_for_file(session, spool, form * copies, "spooled job %d" % copies)
            wait_for_file(session, jobs, ("%d\n" % len(form)).encode() * copies,
                          "one run of the command per job, %d so far" % copies)
        # LPT1's file, never printed to, was never made.
        assert os.listdir(session.work_dir) == [], os.listdir(session.work_dir)


def assert_plain_row(session, row, what):
    shown = reverse_stretches(session.cells()[row - 1])
    assert shown == [], "%s: row %d has reverse video %r\n%s" % (what, row, shown, session.describe())


def test_failing_command_shows_its_reason_and_keeps_the_form(binary):
    """A spooler command that fails tells why on its standard error: the
    first line of it shows on row 24 below the error, as plain text in the
    screen's own characters, until the key; the form is kept and prints on
    another port."""
    def ports(root):
        return {"FORMPAD_LPT1": "|sh -c 'echo \"lp: The printer or class does not exist.\" >&2; exit 1'",
                "FORMPAD_LPT2": "|printf '%s\\t%s\\n%s\\n' 'lp: « épson » introuvable' "
                                "'\\!Any key\\!' 'a second line' >&2; exit 1",
                "FORMPAD_LPT3": os.path.join(root, "third.out")}
    failures = [(1, "lp: The printer or class does not exist."),
                (2, "lp: « épson » introuvable?\\!Any key\\!")]
    with printer_session(binary, ports) as session:
        values = type_a_form(session)
        open_print_menu(session)
        for number, reason in failures:
            if number != 1:
                select_printer(session, number - 1, number)
            what = "the failed command on LPT%d" % number
            session.expect_bell(lambda: session.type_text("p"), what)
            wait_for_status(session, *printer_message("Printer LPT%d error 162" % number), what,
                            below=reason)
            assert_plain_row(session, 24, what)
            session.type_text("x")
            wait_for_status(session, PRINT_MENU, PRINT_MENU_STRETCHES, "the print menu after " + what)
        select_printer(session, 2, 3)
        session.type_text("p")
        wait_for_editor(session, values, 3, 9, "the editor after printing on LPT3",
                        note=job_note(session, "Form 1", 3))
        wait_for_file(session, os.path.join(session.root, "third.out"), form_bytes(values, 4),
                      "the kept form on LPT3")


def test_a_command_cannot_reach_the_terminal(binary):
    """A spooler command runs without a controlling terminal: one that would
    clear the screen and ask for a password on /dev/tty fails with the shell's
    reason, and the screen is whole, as it was before the print."""
    def ports(root):
        return {"FORMPAD_LPT1": "|cat >/dev/null; printf '\\033[2JPassword: ' > /dev/tty"}
    with printer_session(binary, ports) as session:
        start_and_wait(session)
        open_print_menu(session)
        above = session.lines()[:STATUS_TOP - 1]
        what = "a command writing to /dev/tty"
        session.expect_bell(lambda: session.type_text("p"), what)
        session.wait_until(lambda: "Printer LPT1 error 162" in session.lines()[STATUS_TOP - 1],
                           "the printer error for " + what)
        reason = session.lines()[23].strip()
        assert "/dev/tty" in reason, "the reason is %r\n%s" % (reason, session.describe())
        assert session.lines()[:STATUS_TOP - 1] == above, "the screen was drawn on\n" + (
            session.describe())
        assert "Password" not in "".join(session.lines()), session.describe()


def test_start_in_a_directory_that_cannot_be_written_to(binary):
    """With no printer named, a working directory the user may not write to
    stops nothing but the print: the program starts, printing fails with the
    reason on row 24, the form is kept, no file is left behind, and the run's
    summary names the form as not printed."""
    session = Session(binary)
    os.chmod(session.work_dir, 0o555)
    if os.geteuid() == 0:
        # Root writes through any mode, so the program runs as nobody, from a
        # copy that nobody can reach.
        if shutil.which("setpriv") is None:
            session.close()
            raise Skipped("setpriv is not installed")
        os.chmod(session.root, 0o755)
        copy = os.path.join(session.root, "formpad")
        shutil.copy(binary, copy)
        session.command = "setpriv --reuid=nobody --regid=nogroup --clear-groups " + shlex.quote(copy)
    with session:
        start_and_wait(session)
        open_print_menu(session)
        reason = "Permission denied: cannot make lpt1.prn in %s; set FORMPAD_LPT1" % (
            session.work_dir)
        print_to_a_failing_printer(session, "Printer LPT1 error 5", "the failed print",
                                   below=fit_row(reason))
        session.send_keys("Escape")
        wait_for_editor(session, SAMPLE, 1, 3, "the editor after the failed print")
        session.send_keys("Escape")
        expect_quit_question(session, "Escape")
        session.type_text("y")
        # The form is still to print, and the summary says where and why not.
        assert summary_after_quit(session) == [
            "formpad: no form printed",
            "formpad: %s not printed: LPT1 lpt1.prn: %s" % (form_title(1, SAMPLE), reason),
        ]
        assert os.listdir(session.work_dir) == [], os.listdir(session.work_dir)


# --- printers that must not hold the program up ---------------------------------

# How long the program gives a printer that takes no bytes (5 seconds), with
# room for a loaded machine: a bound that turns a hang into a failure.
STALL_TIMEOUT = 20.0


def select_failing_printer(session, current, number, code, reason, what):
    """Selects a port whose opening fails; the error shows with the buzz and
    its reason below it, and a key brings the print menu back, the port
    chosen all the same."""
    session.type_text("s")
    wait_for_status(session, "Printer number (1 .. 3): [%d]" % current, [], "the prompt for " + what,
                    below=ports_row(session))
    session.expect_bell(lambda: session.type_text(str(number)), what)
    wait_for_status(session, *printer_message("Printer LPT%d error %d" % (number, code)), what,
                    below=reason)
    session.printer = number
    session.type_text("x")
    wait_for_status(session, PRINT_MENU, PRINT_MENU_STRETCHES, "the print menu after " + what)


def fill_fifo(path):
    """A reader that never reads, its FIFO full to the brim; returns the
    reader's and the filler's descriptors."""
    reader = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
    filler = os.open(path, os.O_WRONLY | os.O_NONBLOCK)
    for chunk in (b"f" * 4096, b"f"):
        try:
            while True:
                os.write(filler, chunk)
        except BlockingIOError:
            pass
    return reader, filler


def drain(reader):
    data = b""
    try:
        while True:
            chunk = os.read(reader, 65536)
            if not chunk:
                break
            data += chunk
    except BlockingIOError:
        pass
    return data


def test_unusable_lpt1_ends_the_start_with_its_reason(binary):
    """Each one is a run-time error before the form shows, with one line on
    stderr naming the port and why; the terminal comes back unharmed."""
    cases = [
        ("{root}/fifo", 152, "no reader on the FIFO"),  # made a FIFO with no reader
        ("/dev/tty", 5, "the program's own terminal"),
        ("/dev/stdout", 5, "the program's own terminal"),
        ("/proc/self/fd/0", 5, "the program's own terminal"),
        ("|", 2, "no command after the bar"),
        ("|   ", 2, "no command after the bar"),
    ]
    for pattern, code, reason in cases:
        session = Session(binary)
        target = pattern.format(root=session.root)
        what = "LPT1 at %s" % target
        if target != pattern:
            os.mkfifo(target)
        session.env["FORMPAD_LPT1"] = target
        with session:
            rc = session.wait_for_exit()
            assert rc == code, "%s: exit code %d, expected %d" % (what, rc, code)
            lines = session.stderr_text().splitlines()
            assert lines == ["formpad: LPT1 (%s): %s" % (target, reason)], (
                "%s: stderr is %r" % (what, lines))
            session.wait_until(lambda: re.search(r"Runtime error %d\b" % code, session.history_text()),
                               "'Runtime error %d' for %s" % (code, what))
            assert_terminal_restored(session)
            assert os.listdir(session.work_dir) == [], "%s: %r" % (what, os.listdir(session.work_dir))


def test_unusable_ports_at_selection_keep_the_form(binary):
    with printer_session(binary, lambda root: {
            "FORMPAD_LPT2": "/proc/self/fd/0", "FORMPAD_LPT3": "|"}) as session:
        values = type_a_form(session)
        open_print_menu(session)
        select_failing_printer(session, 1, 2, 5, "the program's own terminal",
                               "the program's own terminal as LPT2")
        select_failing_printer(session, 2, 3, 2, "no command after the bar",
                               "an empty command as LPT3")
        # Nothing reached the screen behind the program's back.
        session.send_keys("Escape")
        wait_for_editor(session, values, 3, 9, "the editor after the refused ports")
        open_print_menu(session)
        select_printer(session, 3, 1)
        session.type_text("p")
        wait_for_editor(session, values, 3, 9, "the editor after printing on LPT1",
                        note=job_note(session, "Form 1"))
        wait_for_file(session, lpt(session, 1), form_bytes(values, 4), "the kept form on LPT1")


def test_fifo_with_no_reader_and_a_reader_that_stops_reading(binary):
    with printer_session(binary, lambda root: {"FORMPAD_LPT2": os.path.join(root, "fifo")}) \
            as session:
        fifo = os.path.join(session.root, "fifo")
        os.mkfifo(fifo)
        start_and_wait(session)
        open_print_menu(session)
        select_failing_printer(session, 1, 2, 152, "no reader on the FIFO", "a FIFO with no reader")
        reader, filler = fill_fifo(fifo)
        try:
            select_printer(session, 2, 2)
            print_to_a_failing_printer(session, "Printer LPT2 error 160",
                                       "a reader that stopped reading",
                                       below="took no bytes for 5 seconds", timeout=STALL_TIMEOUT)
            session.send_keys("Escape")
            wait_for_editor(session, SAMPLE, 1, 3, "the editor after the fault")
            # Once the reader reads again, the same port prints the whole form.
            drain(reader)
            open_print_menu(session)
            session.type_text("p")
            wait_for_editor(session, SAMPLE, 1, 3, "the editor after printing to the FIFO",
                            note=job_note(session, "Form 1", 2))
            received = []

            def whole_form_received():
                received.append(drain(reader))
                return b"".join(received) == form_bytes(SAMPLE, 4)
            session.wait_until(whole_form_received, "the form through the FIFO")
        finally:
            os.close(filler)
            os.close(reader)


def live_members(group):
    """The processes of a process group that can still run (zombies are done)."""
    members = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
        except (OSError, IndexError):
            continue  # gone meanwhile
        state, pgrp = fields[0], int(fields[2])
        if pgrp == group and state != "Z":
            members.append(int(entry))
    return members


def parent_of(pid):
    with open("/proc/%d/stat" % pid) as stat:
        return int(stat.read().rsplit(")", 1)[1].split()[1])


def test_ending_the_program_during_a_job_ends_its_command(binary):
    """A spooler that never ends, with a child of its own: SIGTERM or SIGHUP
    to the program while it waits for the job leaves no process of the job,
    and nor does a crash (SIGSEGV, SIGABRT), after which the program dies of
    its signal with the terminal restored."""
    for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGSEGV, signal.SIGABRT):
        def spooler(root):
            return {"FORMPAD_LPT1": "|echo $$ > %s; sleep 100" % shlex.quote(os.path.join(root, "group"))}
        with printer_session(binary, spooler) as session:
            group_file = os.path.join(session.root, "group")
            start_and_wait(session)
            open_print_menu(session)
            session.type_text("p")
            session.wait_until(lambda: file_bytes(group_file) not in (None, b"") and
                               file_bytes(group_file).endswith(b"\n"), "the spooler to start")
            group = int(file_bytes(group_file))  # the shell leads the job's group
            session.wait_until(lambda: len(live_members(group)) == 2, "the spooler's sleep")
            os.kill(parent_of(group), sig)
            rc = session.wait_for_exit()
            assert rc == 128 + sig, "exit code %d after %s" % (rc, sig.name)
            try:
                session.wait_until(lambda: not live_members(group), "the job's group to end",
                                   timeout=1.0)
            except AssertionError:
                left = live_members(group)
                for pid in left:
                    os.kill(pid, signal.SIGKILL)
                raise AssertionError("after %s, processes %r of the job are left" % (sig.name, left))
            assert_terminal_restored(session)
            # The command had the form and may have handed it on: whether it
            # printed is not known, and the summary says so; a crash writes none.
            summary = [line for line in session.history_text().split("\n")
                       if line.startswith("formpad: ")]
            if sig in (signal.SIGTERM, signal.SIGHUP):
                assert len(summary) == 2 and summary[1].startswith(
                    "formpad: form 1 (sample data by overwriting, by) not known whether printed: "
                    "LPT1 |") and summary[1].endswith(": the program is ending"), (sig.name, summary)
            else:
                assert summary == [], (sig.name, summary)


PRINTING_NOTICE = "Printing on LPT1 -- Esc abandons"
PRINTING_NOTICE_STRETCHES = [(21, "Esc")]


def test_hung_command_is_abandoned_with_esc(binary):
    """A spooler that never ends holds the print up: row 24 says so, keys
    typed meanwhile are dropped with the bell, and Esc ends the job's whole
    process group with the printer error. The form is kept, and another port
    prints it."""
    def ports(root):
        return {"FORMPAD_LPT1": "|echo $$ > %s; sleep 100" % shlex.quote(os.path.join(root, "group")),
                "FORMPAD_LPT2": os.path.join(root, "second.out")}
    with printer_session(binary, ports) as session:
        group_file = os.path.join(session.root, "group")
        values = type_a_form(session)
        open_print_menu(session)
        above = session.lines()[:STATUS_TOP - 1]
        session.type_text("p")
        notice = {STATUS_TOP: "", 24: PRINTING_NOTICE}
        session.wait_for_rows(notice, "the printing notice")
        shown = reverse_stretches(session.cells()[23])
        assert shown == PRINTING_NOTICE_STRETCHES, "the notice's reverse video is %r\n%s" % (
            shown, session.describe())
        session.wait_until(lambda: (file_bytes(group_file) or b"").endswith(b"\n"),
                           "the spooler to start")
        group = int(file_bytes(group_file))  # the shell leads the job's group
        session.expect_bell(lambda: session.type_text("xyz"), "letters typed during the job")
        session.expect_bell(lambda: session.send_keys("PageUp", "Enter"), "keys typed during the job")
        session.wait_for_rows(notice, "the notice after the dropped keys")
        assert session.lines()[:STATUS_TOP - 1] == above, "the screen changed during the job\n%s" % (
            session.describe())
        assert live_members(group), "the job ended before Esc"
        session.expect_bell(lambda: session.send_keys("Escape"), "the error of the abandoned job")
        wait_for_status(session, *printer_message("Printer LPT1 error 162"), "the abandoned job",
                        below="abandoned")
        try:
            session.wait_until(lambda: not live_members(group), "the job's group to end", timeout=1.0)
        except AssertionError:
            left = live_members(group)
            for pid in left:
                os.kill(pid, signal.SIGKILL)
            raise AssertionError("after Esc, processes %r of the job are left" % left)
        session.type_text("q")
        wait_for_status(session, PRINT_MENU, PRINT_MENU_STRETCHES, "the print menu after the error")
        select_printer(session, 1, 2)
        session.type_text("p")
        wait_for_editor(session, values, 3, 9, "the editor after printing on LPT2",
                        note=job_note(session, "Form 1", 2))
        wait_for_file(session, os.path.join(session.root, "second.out"), form_bytes(values, 4),
                      "the kept form on LPT2")


def test_printer_file_moved_away_is_created_afresh(binary):
    with Session(binary) as session:
        start_and_wait(session)
        form = form_bytes(SAMPLE, 4)
        rotated = os.path.join(session.work_dir, "lpt1.prn.1")
        open_print_menu(session)
        session.type_text("p")
        wait_for_editor(session, SAMPLE, 1, 3, "the editor after the first print",
                        note=job_note(session, "Form 1"))
        wait_for_file(session, lpt(session, 1), form, "the first print")
        os.rename(lpt(session, 1), rotated)
        open_print_menu(session)
        session.type_text("p")
        wait_for_editor(session, SAMPLE, 1, 3, "the editor after the second print",
                        note=job_note(session, "Form 1"))
        wait_for_file(session, lpt(session, 1), form, "the second print in a new lpt1.prn")
        assert file_bytes(rotated) == form, "the rotated file got more: %r" % first_difference(
            file_bytes(rotated), form)


TESTS = [
    test_the_print_menu_tells_the_printer_and_margin_in_force,
    test_an_unusable_status_file_says_why,
    test_typed_form_prints_at_its_columns,
    test_alignment_pattern_with_the_help_page,
    test_feeds_margin_and_printer_selection,
    test_a_job_to_a_default_file_says_where_it_went,
    test_every_kind_of_port_confirms_each_job,
    test_the_printer_number_prompt_shows_where_each_port_prints,
    test_not_ready_printer_from_a_status_file,
    test_full_device_keeps_the_form,
    test_spooler_command_gets_one_job_per_run,
    test_failing_command_shows_its_reason_and_keeps_the_form,
    test_a_command_cannot_reach_the_terminal,
    test_start_in_a_directory_that_cannot_be_written_to,
    test_unusable_lpt1_ends_the_start_with_its_reason,
    test_unusable_ports_at_selection_keep_the_form,
    test_fifo_with_no_reader_and_a_reader_that_stops_reading,
    test_ending_the_program_during_a_job_ends_its_command,
    test_hung_command_is_abandoned_with_esc,
    test_printer_file_moved_away_is_created_afresh,
]

if __name__ == "__main__":
    try:
        check_expectations()
    except AssertionError as error:
        print("the expected printer output is inconsistent: %r\n0 passed, 1 failed" % (error,))
        sys.exit(1)
    sys.exit(run_tests(TESTS))
