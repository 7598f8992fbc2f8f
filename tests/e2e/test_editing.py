"""Typing a whole form in an 80x25 terminal: every field of the three screens
edited in place with the line editor's keys as tmux sends them, the blank
marks of the field under edit, the check boxes, the moves between fields and
screens, and the values the screens keep afterwards."""

import re
import subprocess
import sys

from tmux_session import Session, pick_terminal_type, run_tests
from test_start_screen import (BLANK_MARK, COMMAND_LINE, COMMAND_STRETCHES, DATA_BOTTOM, DATA_TOP,
                               FIELD_COLUMN, QUIT_PROMPT, QUIT_QUESTION, SCREENS, STATUS_TOP,
                               TITLE_ROWS, assert_reversed, check_expectations, field_row, heading,
                               overlay, start_and_wait, wait_for_cursor)

FIELD_LENGTHS = {
    1: [1, 1, 32, 32, 32, 32, 15],
    2: [15, 32, 32, 32, 32],
    3: [12] * 8 + [1],
}


def sample_values():
    return {screen: [value for _, value in fields] for screen, (_, fields, _) in SCREENS.items()}


def editing_view(text, width):
    """A field under edit: exactly width characters, every blank a blank mark."""
    return text.ljust(width)[:width].replace(" ", BLANK_MARK)


def form_rows(screen, values, editing=None, shown=None, status=(COMMAND_LINE, "")):
    """The whole terminal while a data screen is up: values[screen] holds the
    stored values; the field being edited, if any, shows `shown` with blank
    marks instead."""
    rows = dict(TITLE_ROWS)
    rows[4] = ""
    rows.update({row: "" for row in range(DATA_TOP, DATA_BOTTOM + 1)})
    rows[DATA_TOP] = overlay("", FIELD_COLUMN, heading(screen))
    for field, (label, _) in enumerate(SCREENS[screen][1], start=1):
        value = values[screen][field - 1]
        if field == editing:
            value = editing_view(values[screen][field - 1] if shown is None else shown,
                                 FIELD_LENGTHS[screen][field - 1])
        rows[field_row(field)] = overlay(label, FIELD_COLUMN, value)
    rows[STATUS_TOP], rows[STATUS_TOP + 1], rows[25] = status[0], status[1], ""
    return rows


def wait_for_field(session, screen, values, field, shown, position, what):
    """The screen with `field` under edit showing `shown`, the cursor on its
    position (1-based, within the field) and the command line below."""
    session.wait_for_rows(form_rows(screen, values, field, shown), what)
    wait_for_cursor(session, (FIELD_COLUMN + position - 1, field_row(field)), what)


def stored(shown, width):
    """What a field keeps when its edit ends: blanks as spaces, exactly width
    long, and a ticked check box as "X"."""
    value = shown.ljust(width)[:width]
    return "X" if width == 1 and value != " " else value


class Text(str):
    """Literal text for send-keys -l, as opposed to a tmux key name."""


def send(session, keys):
    for key in keys:
        if isinstance(key, Text):
            session.type_text(key)
        else:
            session.send_keys(key)


class Typist:
    """Sends keys and waits for the screen they should lead to, keeping the
    values the screens hold: a field keeps what it showed at the end of the
    last step that left it under edit, so a step that leaves a field must do
    so before it edits anything."""

    def __init__(self, session):
        self.session = session
        self.values = sample_values()
        self.screen, self.field = 1, SCREENS[1][2]
        self.shown = self.values[1][self.field - 1]
        self.beeps = 0

    def end_edit(self):
        """The edit has ended (a prompt is up): the field now shows what it stores."""
        if self.shown is not None:
            width = FIELD_LENGTHS[self.screen][self.field - 1]
            self.values[self.screen][self.field - 1] = stored(self.shown, width)
        self.shown = None

    def press(self, keys, screen, field, shown, position, beep=False, what=None):
        """keys, then `field` of `screen` under edit showing `shown`, the
        cursor on `position`; beep: one of the keys rings the bell."""
        what = what or " ".join(keys)
        if (screen, field) != (self.screen, self.field):
            self.end_edit()
        if beep:
            self.session.expect_bell(lambda: send(self.session, keys), what)
            self.beeps += 1
        else:
            send(self.session, keys)
        self.screen, self.field, self.shown = screen, field, shown
        wait_for_field(self.session, screen, self.values, field, shown, position, what)

    def expect_prompt(self, rows, stretches, what):
        """The data screen with no field under edit, and rows 23-24 showing
        rows with the reversed stretches ([(column, text)] per row)."""
        self.session.wait_for_rows(form_rows(self.screen, self.values, status=rows), what)
        assert_reversed(self.session, {DATA_TOP: [(FIELD_COLUMN, heading(self.screen))],
                                       STATUS_TOP: stretches[0],
                                       STATUS_TOP + 1: stretches[1]}, what)


# --- the long scenario ------------------------------------------------------------

# (keys, screen, field under edit afterwards, what that field shows with its
#  blanks as spaces, cursor position in the field, one beep)
# The line editor's two toggles belong to the run: the first ^J of the run
# justifies right, the next left, the third right again; the first ^U makes a
# field lower case, the second upper case.
TYPING = [
    # Screen 1, the payer, starting on the name.
    (["C-e"], 1, 3, "", 1, False),
    ([Text("Acme Widgets Inc")], 1, 3, "Acme Widgets Inc", 17, False),
    (["C-Left"], 1, 3, "Acme Widgets Inc", 14, False),
    (["BTab"], 1, 3, "Acme Widgets Inc", 6, False),
    (["C-Left"], 1, 3, "Acme Widgets Inc", 1, False),
    (["C-Right"], 1, 3, "Acme Widgets Inc", 6, False),
    (["Tab"], 1, 3, "Acme Widgets Inc", 14, False),
    (["Home", "IC", Text("The ")], 1, 3, "The Acme Widgets Inc", 5, False),
    (["IC", "C-j"], 1, 3, " " * 12 + "The Acme Widgets Inc", 13, False),
    (["C-j"], 1, 3, "The Acme Widgets Inc", 1, False),
    (["Enter"], 1, 4, "  Help screens covering", 1, False),
    (["C-y", Text("12 Oak Street")], 1, 4, "12 Oak Street", 14, False),
    (["C-u"], 1, 4, "12 oak street", 14, False),
    (["Down"], 1, 5, "    Menu selections,", 1, False),
    (["C-w"], 1, 5, "Menu selections,", 1, False),
    (["C-t"], 1, 5, "selections,", 1, False),
    (["C-t"], 1, 5, ",", 1, False),
    (["C-w"], 1, 5, "", 1, False),
    ([Text("SSuite 4BX"), "BSpace"], 1, 5, "SSuite 4B", 10, False),
    (["Home", "DC"], 1, 5, "Suite 4B", 1, False),
    (["End"], 1, 5, "Suite 4B", 9, False),
    (["Enter", "C-e", Text("Springfield, IL 62701")], 1, 6, "Springfield, IL 62701", 22, False),
    (["C-u"], 1, 6, "SPRINGFIELD, IL 62701", 22, False),
    (["Enter"], 1, 7, "      keys.", 1, False),
    (["C-e", Text("12-3456789")], 1, 7, "12-3456789", 11, False),
    (["C-Home"], 1, 3, "The Acme Widgets Inc", 1, False),
    (["Up"], 1, 2, "X", 1, False),
    ([Text("c")], 1, 2, "c", 1, True),  # typed at the only position
    (["Up"], 1, 1, "X", 1, False),
    ([Text(" ")], 1, 1, "", 1, True),
    (["Up"], 1, 1, "", 1, True),  # the top of the form
    (["C-End"], 1, 7, "12-3456789", 1, False),
    (["Enter"], 2, 1, "Erase this", 1, False),
    # Screen 2, the recipient; Ins is off again, so typing overwrites.
    (["C-e", Text("987-65-4321")], 2, 1, "987-65-4321", 12, False),
    (["Enter"], 2, 2, "sample data by overwriting, by", 1, False),
    ([Text("Jane Q. Public")], 2, 2, "Jane Q. Public overwriting, by", 15, False),
    (["Right", "C-t"], 2, 2, "Jane Q. Public , by", 16, False),
    (["C-t"], 2, 2, "Jane Q. Public by", 16, False),
    (["C-w"], 2, 2, "Jane Q. Public", 16, False),
    (["Enter", "C-y", Text("400 Elm Ave 7")], 2, 3, "400 Elm Ave 7", 14, False),
    (["C-Left", "IC", Text("Apt ")], 2, 3, "400 Elm Ave Apt 7", 17, False),
    (["IC", "Enter"], 2, 4, "or by using Alt E to erase one", 1, False),
    (["C-e", Text("Springfield, IL 62704")], 2, 4, "Springfield, IL 62704", 22, False),
    (["Down", "C-e"], 2, 5, "", 1, False),
    (["PageDown"], 3, 1, "  $", 1, False),
    # Screen 3, the amounts.
    (["C-e", Text("1500.00")], 3, 1, "1500.00", 8, False),
    (["C-j"], 3, 1, "     1500.00", 6, False),
    (["Enter", "C-e"], 3, 2, "", 1, False),
    (["Down", "C-e"], 3, 3, "", 1, False),
    (["Down", "C-e", Text("225.00")], 3, 4, "225.00", 7, False),
    (["Down", "C-e"], 3, 5, "", 1, False),
    (["Down", "C-e"], 3, 6, "", 1, False),
    (["Down", "C-e", Text("25000.00")], 3, 7, "25000.00", 9, False),
    (["Down", "C-e"], 3, 8, "", 1, False),
    # The bottom of the form: onto box 9, the screen left as it is.
    (["PageDown"], 3, 9, "X", 1, True),
    (["C-PageDown"], 3, 9, "X", 1, True),
    ([Text(" ")], 3, 9, "", 1, True),
    (["C-Home"], 3, 1, "     1500.00", 1, False),
    (["C-PageUp"], 1, 3, "The Acme Widgets Inc", 1, False),
]

# What the three screens hold after TYPING, written out on their own so that a
# slip in the table above cannot hide in both.
FINAL_VALUES = {
    1: [" ", "X", "The Acme Widgets Inc", "12 oak street", "Suite 4B", "SPRINGFIELD, IL 62701",
        "12-3456789"],
    2: ["987-65-4321", "Jane Q. Public", "400 Elm Ave Apt 7", "Springfield, IL 62704", ""],
    3: ["     1500.00", "", "", "225.00", "", "", "25000.00", "", " "],
}


# DECSCUSR: the tall insert cursor shows as a block, the short overwrite one
# as an underline, from the first field on: the terminal's own cursor, a
# block in most, would look like insert mode.
BLOCK_CURSOR, UNDERLINE_CURSOR = 2, 4


def terminal_sets_cursor_shapes():
    """Whether the pane's terminal type has Ss, without which the program
    leaves the cursor's shape alone."""
    try:
        entry = subprocess.run(["infocmp", "-x", pick_terminal_type()], stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, text=True).stdout
    except OSError:
        return False
    return re.search(r"[\s,]Ss=", entry) is not None


def cursor_shapes(session):
    return [int(shape) for shape in re.findall(rb"\x1b\[([0-9]) q", session.output_bytes())]


def padded(values):
    return {screen: [value.ljust(width) for value, width in zip(texts, FIELD_LENGTHS[screen])]
            for screen, texts in values.items()}


def test_typing_a_whole_form(binary):
    with Session(binary, log_from_start=True) as session:
        start_and_wait(session)
        typist = Typist(session)
        for number, (keys, screen, field, shown, position, beep) in enumerate(TYPING, start=1):
            typist.press(keys, screen, field, shown, position, beep,
                         "step %d: %s" % (number, " ".join(keys)))
        assert padded(FINAL_VALUES) == typist.values, \
            "FINAL_VALUES and TYPING disagree: %r" % typist.values
        assert session.bell_count() == typist.beeps, \
            "%d beeps, expected %d" % (session.bell_count(), typist.beeps)
        if terminal_sets_cursor_shapes():
            # Overwrite at start, then Ins four times: insert, overwrite,
            # insert, overwrite.
            shapes = [UNDERLINE_CURSOR] + [BLOCK_CURSOR, UNDERLINE_CURSOR] * 2
            try:
                session.wait_until(lambda: cursor_shapes(session) == shapes, "the cursor shapes")
            except AssertionError:
                raise AssertionError("cursor shapes (DECSCUSR) %r, expected %r"
                                     % (cursor_shapes(session), shapes)) from None

        # Paging through shows every screen with its final values, the first
        # field of each under edit.
        for keys, screen in (([], 1), (["PageDown"], 2), (["PageDown"], 3)):
            first = SCREENS[screen][2]
            what = "screen %d after typing" % screen
            typist.press(keys, screen, first, typist.values[screen][first - 1], 1, what=what)
            assert_reversed(session, {DATA_TOP: [(FIELD_COLUMN, heading(screen))],
                                      STATUS_TOP: COMMAND_STRETCHES}, what)


def test_escape_in_a_field_keeps_the_typed_text(binary):
    # Esc ends the edit like Enter, so the text is stored before the question
    # is asked; refusing it goes back to the very same field.
    with Session(binary) as session:
        start_and_wait(session)
        typist = Typist(session)
        typist.press(["Down", "C-e", Text("Half typed")], 1, 4, "Half typed", 11)
        session.send_keys("Escape")
        typist.end_edit()
        typist.expect_prompt((QUIT_QUESTION, ""), ([(1, QUIT_PROMPT)], []), "the quit question")
        typist.press([Text("n")], 1, 4, "Half typed", 1, what="the same field after 'n'")
        typist.press(["End"], 1, 4, "Half typed", 11)


TESTS = [
    test_typing_a_whole_form,
    test_escape_in_a_field_keeps_the_typed_text,
]

if __name__ == "__main__":
    try:
        check_expectations()
        for screen, lengths in FIELD_LENGTHS.items():
            assert [len(value) for value in sample_values()[screen]] == lengths, screen
    except AssertionError as error:
        print("the expected screens are inconsistent: %r\n0 passed, 1 failed" % (error,))
        sys.exit(1)
    sys.exit(run_tests(TESTS))
