"""The work between two forms as the user sees it in an 80x25 terminal: type
a form, mark a line, erase all screens, copy the marked line and a line of the
prior form into the new one, with the Erase and Copy prompts on rows 23-24;
and a walk through the four help pages."""

import sys

from tmux_session import Session, run_tests
from test_editing import FIELD_LENGTHS, Text, Typist, send, wait_for_field
from test_start_screen import (COMMAND_STRETCHES, DATA_TOP, FIELD_COLUMN, SCREENS, STATUS_TOP,
                               TITLE_ROWS, assert_reversed, check_expectations, heading,
                               render_markup, start_and_wait)


# (keys, screen, field under edit afterwards, what it shows, cursor position);
# a field keeps what it showed in its last step, so steps that leave a field
# only leave it.
FIRST_FORM = [
    (["C-e", Text("Acme Widgets Inc")], 1, 3, "Acme Widgets Inc", 17),
    (["Enter"], 1, 4, "  Help screens covering", 1),
    (["C-e", Text("12 Oak Street")], 1, 4, "12 Oak Street", 14),
    (["Enter"], 1, 5, "    Menu selections,", 1),
    (["C-e"], 1, 5, "", 1),
    (["Enter"], 1, 6, "    Editing & Movement", 1),
    (["C-e", Text("Springfield, IL 62701")], 1, 6, "Springfield, IL 62701", 22),
    # Mark ends the edit and reopens the field at its start, with no repaint.
    (["M-m"], 1, 6, "Springfield, IL 62701", 1),
    (["Enter"], 1, 7, "      keys.", 1),
    (["C-e", Text("12-3456789")], 1, 7, "12-3456789", 11),
    (["Enter"], 2, 1, "Erase this", 1),
    (["C-e", Text("987-65-4321")], 2, 1, "987-65-4321", 12),
    (["Enter"], 2, 2, "sample data by overwriting, by", 1),
    (["C-e", Text("Jane Q. Public")], 2, 2, "Jane Q. Public", 15),
    (["Enter"], 2, 3, "using ^E or ^Y to erase a line,", 1),
    (["C-e", Text("400 Elm Ave")], 2, 3, "400 Elm Ave", 12),
    (["Enter"], 2, 4, "or by using Alt E to erase one", 1),
    (["C-e", Text("Springfield, IL 62704")], 2, 4, "Springfield, IL 62704", 22),
    (["Enter"], 2, 5, "or more screens.", 1),
    (["C-e"], 2, 5, "", 1),
    (["PageDown"], 3, 1, "  $", 1),
    (["C-e", Text("1500.00")], 3, 1, "1500.00", 8),
    (["Down"], 3, 2, "   $", 1),
]

ERASE_MARKUP = r"\! E\!rase all or screen \! 1\!  \! 2\!  \! 3\!  \!Esc\!-exit"


def prompt(*markups):
    """Rows 23 and 24 of a prompt, and their reversed stretches."""
    lines = [render_markup(markup) for markup in markups + ("",) * (2 - len(markups))]
    return (lines[0][0], lines[1][0]), (lines[0][1], lines[1][1])


def copy_prompt(marked, prior):
    # The two sources go in without escaping; this test's texts have no markup.
    return prompt(r'\! C\!opy marked line: "%s"' % marked,
                  r'   or prior \! F\!orm: "%s"  or \!Esc\!' % prior)


def empty_values():
    return {screen: [""] * len(lengths) for screen, lengths in FIELD_LENGTHS.items()}


def test_two_forms_with_mark_erase_and_copy(binary):
    with Session(binary) as session:
        start_and_wait(session)
        typist = Typist(session)
        for keys, screen, field, shown, position in FIRST_FORM:
            typist.press(keys, screen, field, shown, position)

        # Erase all: x and 4 are not keys of the menu and change nothing.
        typist.end_edit()
        session.send_keys("M-e")
        typist.expect_prompt(*prompt(ERASE_MARKUP), "the Erase prompt")
        session.type_text("x")
        session.type_text("4")
        session.type_text("e")
        typist.values = empty_values()
        typist.screen, typist.field = 1, 3
        typist.press([], 1, 3, "", 1, what="screen 1 after erasing all")

        # The new form's screens are all empty.
        typist.press(["PageDown"], 2, 1, "", 1)
        typist.press(["PageDown"], 3, 1, "", 1)
        typist.press(["C-PageUp"], 1, 3, "", 1)

        # The payer's name from the prior form.
        typist.end_edit()
        session.send_keys("M-c")
        typist.expect_prompt(*copy_prompt("Springfield, IL 62701           ",
                                          "Acme Widgets Inc                "),
                             "the Copy prompt on the name")
        session.type_text("f")
        typist.values[1][2] = "Acme Widgets Inc".ljust(32)
        typist.press([], 1, 3, "Acme Widgets Inc", 1, what="the name copied from the prior form")

        # The marked line into the recipient's city.
        typist.press(["PageDown", "Down", "Down", "Down"], 2, 4, "", 1)
        typist.end_edit()
        session.send_keys("M-c")
        typist.expect_prompt(*copy_prompt("Springfield, IL 62701           ",
                                          "Springfield, IL 62704           "),
                             "the Copy prompt on the recipient's city")
        session.type_text("c")
        typist.values[2][3] = "Springfield, IL 62701".ljust(32)
        typist.press([], 2, 4, "Springfield, IL 62701", 1, what="the marked line copied")

        # Paging through: the two copied lines and nothing else.
        expected = empty_values()
        expected[1] = [" ", " ", "Acme Widgets Inc", "", "", "", ""]
        expected[2] = ["", "", "", "Springfield, IL 62701", ""]
        pages = ((["C-PageUp"], 1, 3), (["PageDown"], 2, 1), (["PageDown"], 3, 1))
        for keys, screen, field in pages:
            send(session, keys)
            wait_for_field(session, screen, expected, field, expected[screen][field - 1].strip(), 1,
                           "screen %d of the new form" % screen)


# --- help -------------------------------------------------------------------------

def help_title(name, dashes):
    return "┌────" + " " + name + " " + "─" * dashes + "┐"


DOWN, UP = "\N{DOWNWARDS ARROW}", "\N{UPWARDS ARROW}"  # code page 437 25 and 24

# page: (title, two body rows {screen row: text}, footer markup)
HELP_PAGES = {
    1: (help_title("Menu selections", 56),
        {7: "  F1 or Alt-H  - Help  - Display this set of help screens",
         20: "  NOTATION: Alt-x means the ALT key is held while pressing another key."},
        r"\!F1\! \! %s \! \!Esc\!" % DOWN),
    2: (help_title("Editing Keys", 59),
        {7: "  INSert       - Insert (tall cursor)/OverWrite (short cursor) mode toggle",
         14: "  ^J           - Justify Left/Right conversion (current line only)"},
        r"\!F1\! \! %s \! \!Esc\! \! %s \!" % (DOWN, UP)),
    3: (help_title("Movement Keys", 58),
        {7: "  ↑ ↓ ◄─ ─► ◄─┘ move the cursor one line or character at a time.",
         10: "  ^◄─ or Shift-Tab - move left to prior word"},
        r"\!F1\! \! %s \! \!Esc\! \! %s \!" % (DOWN, UP)),
    4: (help_title("Notes", 66),
        {7: "  When the «NumLock» key is set ON to use the numeric keypad, the normal",
         18: "   on the screen is exactly what is sent to the printer."},
        r"\!F1\! \! %s \! \!Esc\!" % UP),
}

# (keys, page shown afterwards, or None for the editor back on its field).
# Keys that a page cannot act on are followed by one it can, so that the
# page reached shows they did nothing.
HELP_WALK = [
    (["F1"], 1),
    (["Down"], 2),
    (["PageDown"], 3),
    (["Space"], 4),
    (["Space", "Down", "PageDown", "Up"], 3),
    (["Enter", "x", "M-p", "PageUp"], 2),
    (["Up"], 1),
    (["Up", "PageUp", "F1"], 2),
    (["F1"], 3),
    (["F1"], 4),
    (["F1"], None),
    (["M-h"], 1),
    (["Down"], 2),
    (["Escape"], None),
]


def expect_help_page(session, page, what):
    title, body, footer_markup = HELP_PAGES[page]
    footer, stretches = render_markup(footer_markup)
    rows = dict(TITLE_ROWS)
    rows.update({4: "", DATA_TOP: title, 6: "", STATUS_TOP: footer, STATUS_TOP + 1: "", 25: ""})
    rows.update(body)
    session.wait_for_rows(rows, what)
    assert_reversed(session, {DATA_TOP: [(1, title)], STATUS_TOP: stretches}, what)


def test_help_pages(binary):
    with Session(binary) as session:
        start_and_wait(session)
        typist = Typist(session)
        typist.press(["PageDown", "Down", "Down"], 2, 3, SCREENS[2][1][2][1].rstrip(), 1)
        for number, (keys, page) in enumerate(HELP_WALK, start=1):
            what = "help step %d: %s" % (number, " ".join(keys))
            send(session, keys)
            if page is None:
                # Back on the field it left, the data screen painted again.
                wait_for_field(session, 2, typist.values, 3, typist.shown, 1, what)
                assert_reversed(session, {DATA_TOP: [(FIELD_COLUMN, heading(2))],
                                          STATUS_TOP: COMMAND_STRETCHES}, what)
            else:
                expect_help_page(session, page, what)


def check_work_cycle_expectations():
    assert prompt(ERASE_MARKUP)[0][0] == " Erase all or screen  1   2   3  Esc-exit"
    assert [text for _, text in prompt(ERASE_MARKUP)[1][0]] == [" E", " 1", " 2", " 3", "Esc"]
    assert [text for _, text in copy_prompt("a", "b")[1][1]] == [" F", "Esc"]
    for page, (title, _, footer) in HELP_PAGES.items():
        assert len(title) == 79, (page, len(title))
    assert render_markup(HELP_PAGES[2][2]) == (
        "F1  ↓  Esc  ↑ ", [(1, "F1"), (4, " ↓ "), (8, "Esc"), (12, " ↑ ")])


TESTS = [
    test_two_forms_with_mark_erase_and_copy,
    test_help_pages,
]

if __name__ == "__main__":
    try:
        check_expectations()
        check_work_cycle_expectations()
    except AssertionError as error:
        print("the expected screens are inconsistent: %r\n0 passed, 1 failed" % (error,))
        sys.exit(1)
    sys.exit(run_tests(TESTS))
