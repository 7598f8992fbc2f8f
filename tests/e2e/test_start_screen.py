"""The start screen as the user sees it in an 80x25 terminal, moving between
the three data screens, quitting, a window too small for the screen (and the
way out of it) and one larger than it, and the two ways the program refuses to start: without a
terminal, and with a printer it cannot open."""

import os
import re
import select
import subprocess
import sys
import tempfile

from tmux_session import COLUMNS, ROWS, Session, clean_environment, reverse_stretches, run_tests

# --- what the screen should show, built from the program's texts ------------


def title_version():
    """major.minor of project(VERSION) in CMakeLists.txt, which the build gives
    the title box and --version alike."""
    cmake = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "CMakeLists.txt")
    with open(cmake, encoding="utf-8") as lists:
        found = re.search(r"^project\(formpad VERSION (\d+)\.(\d+)\.\d+", lists.read(), re.M)
    return "%s.%s" % found.groups()


TITLE_TEXTS = {
    "topLeftText": "formpad",
    "versionText": title_version(),
    "bottomLeftText": "Linux",
    "bottomRightText": "80x24 terminal, printers LPT1 to LPT3",
    "middleText": "Fills in and prints miscellaneous-income information returns",
    "bottomRightAlert": "",
    "topRightText": "Keyboard-only form filler for preprinted forms",
}

COMMAND_LINE_MARKUP = (r"\!F1\!-help    Alt-\! P\!rint -\! E\!rase -\! M\!ark "
                       r"-\! C\!opy -\! Q\!uit or \!Esc\!\@")

QUIT_PROMPT = " Quit? "
QUIT_QUESTION = QUIT_PROMPT + " (y/[n])"
BLANK_MARK = "\N{MEDIUM SHADE}"  # code page 437 byte 177

FIELD_COLUMN = 35
FIRST_FIELD_ROW = 3  # in the data region, whose row 1 is screen row 5
DATA_TOP, DATA_BOTTOM = 5, 22
STATUS_TOP = 23

# (screen name, [(label, sample value)], first field the cursor lands on)
SCREENS = {
    1: ("Payer", [
        ("                   Void ........ [ ]", "X"),
        ("                   Corrected ... [ ]", "X"),
        ("PAYER   NAME .................... ", "Press function key F1 for       "),
        ("        Address 1 ............... ", "  Help screens covering         "),
        ("        Address 2 ............... ", "    Menu selections,            "),
        ("        City, State, ZIP ........ ", "    Editing & Movement          "),
        ("        Federal ID # ............ ", "      keys.    "),
    ], 3),
    2: ("Recipient", [
        ("RECIPIENT    ID # ............... ", "Erase this     "),
        ("        Name - 1st,mid,last ..... ", "sample data by overwriting, by  "),
        ("        Address ................. ", "using ^E or ^Y to erase a line, "),
        ("        City, State, ZIP ........ ", "or by using Alt E to erase one  "),
        ("        Acct # (optional) ....... ", "or more screens.                "),
    ], 1),
    3: ("Amounts", [
        ("1. Rents ....................... $", "  $         "),
        ("2. Royalties ................... $", "   $        "),
        ("3. Prizes & Awards ............. $", "    $       "),
        ("4. Fed Income Tax W/held ....... $", "     $      "),
        ("5. Fishing Boat Proceeds ....... $", "      $     "),
        ("6. Med & health care pmts ...... $", "       $    "),
        ("7. Nonemployee compensation .... $", "        $   "),
        ("8. Substitute pmts in lieu of .. $", "         $  "),
        ("9. Direct Sales >=$5k/resale ... [ ]", "X"),
    ], 1),
}


def pad_left_with(text, fill, width):
    return fill * max(0, width - len(text)) + text


def title_box(t):
    right = t["bottomRightAlert"] or t["bottomRightText"]
    top = ("╔═ " + t["topLeftText"] + " "
           + pad_left_with(" " + t["topRightText"], "═", 71 - len(t["topLeftText"])) + " ═╗")
    middle = ("║  V" + t["versionText"] + " " * 5 + t["middleText"]
              + pad_left_with("║", " ", 69 - len(t["versionText"]) - len(t["middleText"])))
    bottom = ("╚═ " + t["bottomLeftText"] + " "
              + pad_left_with(" ", "═", 71 - len(t["bottomLeftText"]) - len(right)) + right + " ═╝")
    return [top, middle, bottom]


def render_markup(markup):
    """One line of markup as (shown text, [(first column, reversed text)])."""
    shown, stretches, highlighted, start = "", [], False, 0
    position = 0
    while position < len(markup):
        pair = markup[position:position + 2]
        if pair == "\\!":
            if highlighted:
                stretches.append((start + 1, shown[start:]))
            else:
                start = len(shown)
            highlighted = not highlighted
            position += 2
        elif pair == "\\@":
            break  # the command line is a single line
        else:
            shown += markup[position]
            position += 1
    return shown, stretches


def overlay(line, column, text):
    line = line.ljust(column - 1 + len(text))
    return line[:column - 1] + text + line[column - 1 + len(text):]


def heading(screen):
    return ("       Screen %d - %s" % (screen, SCREENS[screen][0])).ljust(32)


def field_row(field):
    return DATA_TOP - 1 + FIRST_FIELD_ROW + field - 1


def first_field(screen):
    return SCREENS[screen][2]


def last_field(screen):
    return len(SCREENS[screen][1])


def data_rows(screen, editing):
    """Screen rows 5..22 of a data screen: heading, labels, values. The field
    being edited shows its blank positions as blank marks."""
    rows = {row: "" for row in range(DATA_TOP, DATA_BOTTOM + 1)}
    rows[DATA_TOP] = overlay("", FIELD_COLUMN, heading(screen))
    for field, (label, value) in enumerate(SCREENS[screen][1], start=1):
        if field == editing:
            value = value.replace(" ", BLANK_MARK)
        rows[field_row(field)] = overlay(label, FIELD_COLUMN, value)
    return rows


COMMAND_LINE, COMMAND_STRETCHES = render_markup(COMMAND_LINE_MARKUP)
TITLE_ROWS = dict(enumerate(title_box(TITLE_TEXTS), start=1))


def whole_screen(screen, status_line, editing=None):
    rows = dict(TITLE_ROWS)
    rows[4] = ""
    rows.update(data_rows(screen, editing))
    rows.update({STATUS_TOP: status_line, 24: "", 25: ""})
    return rows


def wait_for_cursor(session, position, what):
    session.wait_until(lambda: session.cursor() == position,
                       "the cursor at column %d row %d (%s)" % (position + (what,)))


def assert_reversed(session, expected, what):
    """expected: {row: [(column, text)]}; every other row has no reverse."""
    cells = session.cells()
    for row in range(1, 26):
        shown = reverse_stretches(cells[row - 1])
        wanted = expected.get(row, [])
        assert shown == wanted, "%s: reverse video on row %d is %r, expected %r\n%s" % (
            what, row, shown, wanted, session.describe())


def assert_terminal_restored(session):
    before, after = session.terminal_modes()
    assert before == after, "terminal modes not restored:\n before %s\n after  %s" % (before, after)
    flags = session.pane_format("#{alternate_on} #{cursor_flag} #{keypad_cursor_flag}")
    assert flags == "0 1 0", ("alternate screen, cursor visible, cursor-key mode are %r, "
                              "expected '0 1 0'" % flags)


def start_and_wait(session):
    session.wait_for_rows(whole_screen(1, COMMAND_LINE, editing=first_field(1)), "the start screen")
    wait_for_cursor(session, (FIELD_COLUMN, field_row(first_field(1))), "payer's name")


# --- tests ----------------------------------------------------------------------


def check_expectations():
    # The tables above are typed by hand; checking their geometry first makes
    # a typing slip show up as one, not as a fault of the program.
    for line in title_box(TITLE_TEXTS):
        assert len(line) == 78, (len(line), line)
    assert len(COMMAND_LINE) == 57, (len(COMMAND_LINE), COMMAND_LINE)
    assert [text for _, text in COMMAND_STRETCHES] == ["F1", " P", " E", " M", " C", " Q", "Esc"]
    for screen, (_, fields, _) in SCREENS.items():
        assert len(heading(screen)) == 32
        for label, value in fields:
            assert len(label) in (34, 36) and len(overlay(label, FIELD_COLUMN, value)) <= 66


def test_start_screen(binary):
    with Session(binary) as session:
        start_and_wait(session)
        assert_reversed(session, {DATA_TOP: [(FIELD_COLUMN, heading(1))],
                                  STATUS_TOP: COMMAND_STRETCHES}, "start screen")


def test_page_keys_walk_the_three_screens(binary):
    # (key, screen shown afterwards, rings the bell)
    steps = [("PageDown", 2, False), ("PageDown", 3, False), ("PageDown", 3, True),
             ("PageUp", 2, False), ("PageUp", 1, False)]
    with Session(binary) as session:
        start_and_wait(session)
        for key, screen, bell in steps:
            what = "%s to screen %d" % (key, screen)
            bells = session.bell_count()
            session.send_keys(key)
            if bell:
                session.wait_until(lambda: session.bell_count() > bells, "a beep after " + what)
                field = last_field(screen)  # the end of the form: onto the last box
            else:
                field = first_field(screen)
            session.wait_for_rows(whole_screen(screen, COMMAND_LINE, editing=field), what)
            wait_for_cursor(session, (FIELD_COLUMN, field_row(field)), what)
            assert_reversed(session, {DATA_TOP: [(FIELD_COLUMN, heading(screen))],
                                      STATUS_TOP: COMMAND_STRETCHES}, what)
            if not bell:
                assert session.bell_count() == bells, "unexpected beep after " + what


def expect_quit_question(session, opener):
    # The edit has ended, so the field shows its stored blanks again.
    session.wait_for_rows(whole_screen(1, QUIT_QUESTION), "the quit question after " + opener)
    cells = session.cells()
    assert reverse_stretches(cells[STATUS_TOP - 1]) == [(1, QUIT_PROMPT)], session.describe()
    assert reverse_stretches(cells[23]) == [], session.describe()


def expect_after_quit(session, scrolled=0, rows=25):
    assert session.wait_for_exit() == 0, session.stderr_text()
    rows = {row: "" for row in range(4 - scrolled, min(rows, 25) + 1 - scrolled)}
    rows.update({row - scrolled: text for row, text in TITLE_ROWS.items() if row > scrolled})
    session.wait_for_rows(rows, "the title box alone after quitting")
    assert_terminal_restored(session)


def test_quit_answers(binary):
    # Anything but y or Y is a no, extended keys included.
    refusals = [("Escape", "n"), ("M-q", "Enter"), ("Escape", "Escape"),
                ("M-q", "M-y"), ("Escape", "x")]
    with Session(binary) as session:
        start_and_wait(session)
        for opener, answer in refusals:
            session.send_keys(opener)
            expect_quit_question(session, opener)
            session.send_keys(answer)
            what = "%s refused with %s" % (opener, answer)
            session.wait_for_rows(whole_screen(1, COMMAND_LINE, editing=first_field(1)), what)
            wait_for_cursor(session, (FIELD_COLUMN, field_row(first_field(1))), what)
            assert_reversed(session, {DATA_TOP: [(FIELD_COLUMN, heading(1))],
                                      STATUS_TOP: COMMAND_STRETCHES}, what)
        session.send_keys("Escape")
        expect_quit_question(session, "Escape")
        session.type_text("y")
        expect_after_quit(session)
        # Unmapped, LPT1 is a file in the working directory, made only when
        # something is printed to it: nothing was.
        assert os.listdir(session.work_dir) == [], os.listdir(session.work_dir)


def test_alt_q_quits_and_keeps_the_printer_file(binary):
    with Session(binary) as session:
        earlier = b"an earlier job\r\n"
        with open(os.path.join(session.work_dir, "lpt1.prn"), "wb") as prn:
            prn.write(earlier)
        start_and_wait(session)
        session.send_keys("M-q")
        expect_quit_question(session, "Alt-Q")
        session.type_text("Y")
        expect_after_quit(session)
        with open(os.path.join(session.work_dir, "lpt1.prn"), "rb") as prn:
            assert prn.read() == earlier, "lpt1.prn was not opened for appending"


def read_available(fd):
    data = b""
    while select.select([fd], [], [], 0.2)[0]:
        try:
            chunk = os.read(fd, 4096)
        except OSError:  # EIO: the other side is closed and drained
            break
        if not chunk:
            break
        data += chunk
    return data


def test_refuses_to_start_without_a_terminal(binary):
    for name in ("stdin", "stdout"):
        master, slave = os.openpty()
        with tempfile.TemporaryDirectory(prefix="formpad-e2e-") as cwd:
            try:
                stdin = subprocess.DEVNULL if name == "stdin" else slave
                stdout = slave if name == "stdin" else subprocess.PIPE
                result = subprocess.run([binary], stdin=stdin, stdout=stdout, stderr=subprocess.PIPE,
                                        cwd=cwd, env=clean_environment({"TERM": "xterm"}), timeout=10)
                os.close(slave)
                slave = None
                written = read_available(master) + (result.stdout or b"")
            finally:
                if slave is not None:
                    os.close(slave)
                os.close(master)
            what = "with %s not a terminal" % name
            assert result.returncode == 1, "%s: exit code %d" % (what, result.returncode)
            assert result.stderr.strip(), what + ": nothing said on stderr"
            assert written == b"", "%s: wrote %r to stdout" % (what, written[:80])
            assert os.listdir(cwd) == [], "%s: created %r" % (what, os.listdir(cwd))


def test_unopenable_printer_is_a_runtime_error(binary):
    session = Session(binary)
    missing = os.path.join(session.root, "no-such-directory", "lpt1.prn")
    session.env["FORMPAD_LPT1"] = missing
    with session:
        code = session.wait_for_exit()
        assert code in (2, 3), "exit code %d, expected 3 (path not found) or 2" % code
        lines = session.stderr_text().splitlines()
        assert len(lines) == 1 and "LPT1" in lines[0] and missing in lines[0], (
            "stderr should be one line naming LPT1 and %s, is %r" % (missing, lines))
        session.wait_until(lambda: re.search(r"Runtime error 0*%d\b" % code, session.history_text()),
                           "'Runtime error %d' on the terminal" % code)
        assert_terminal_restored(session)
        assert os.listdir(session.work_dir) == [], os.listdir(session.work_dir)
        assert not os.path.exists(os.path.dirname(missing))


def size_notice(columns, rows):
    return ("formpad needs a window of at least 80 x 23; this one is %d x %d. "
            "Make it larger, or press Esc to quit." % (columns, rows))


def shown_words(session):
    return " ".join(" ".join(session.lines()).split())


def wait_for_notice(session, columns, rows, asked=False):
    what = "the size notice in a %dx%d window%s" % (columns, rows, " asking" if asked else "")
    wanted = size_notice(columns, rows) + (" " + QUIT_QUESTION.strip() if asked else "")
    session.wait_until(lambda: shown_words(session) == " ".join(wanted.split()), what)


REPOSITORY = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def check_documented_least_window(binary, notice):
    """The least window the notice asks for is the one --help, the manual
    page and the README give."""
    least = re.search(r"at least (\d+) x (\d+)", notice)
    assert least, notice
    size = "%sx%s" % least.groups()
    usage = subprocess.run([binary, "--help"], capture_output=True, text=True).stdout
    assert "at least %s." % size in " ".join(usage.split()), usage
    with open(os.path.join(REPOSITORY, "docs", "formpad.1")) as manual:
        assert "The window must be at least %s." % size in manual.read()
    with open(os.path.join(REPOSITORY, "README.md")) as readme:
        text = " ".join(readme.read().split())
    columns, rows = least.groups()
    assert "at least %s columns and %s rows" % (columns, rows) in text
    assert "at least %s x %s;" % (columns, rows) in text


def test_keys_typed_while_the_window_is_too_small_are_refused(binary):
    # Under the size notice the form cannot be seen, so no key may act on it:
    # each is dropped with a beep, and the screen comes back as it was.
    with Session(binary) as session:
        start_and_wait(session)
        screen, stretches = session.lines(), [reverse_stretches(row) for row in session.cells()]
        cursor = session.cursor()
        for columns, rows in ((60, 20), (80, 22), (79, 25)):
            what = "a %dx%d window" % (columns, rows)
            session.resize(columns, rows)
            wait_for_notice(session, columns, rows)
            session.expect_bell(lambda: session.type_text("ZZZ"), "ZZZ typed in " + what)
            session.expect_bell(lambda: session.send_keys("C-c"), "Ctrl-C in " + what)
            session.expect_bell(lambda: session.send_keys("M-p"), "Alt-P in " + what)
        session.resize(COLUMNS, ROWS)
        session.wait_for_rows(dict(enumerate(screen, start=1)), "the screen as it was")
        assert [reverse_stretches(row) for row in session.cells()] == stretches, session.describe()
        wait_for_cursor(session, cursor, "the screen as it was")
        # Had a key been kept back, it would show with this one.
        session.type_text("D")
        value = "Dress function key F1 for".replace(" ", BLANK_MARK).ljust(32, BLANK_MARK)
        session.wait_for_rows({field_row(3): overlay(SCREENS[1][1][2][0], FIELD_COLUMN, value)},
                              "D typed over the payer's name")
        wait_for_cursor(session, (FIELD_COLUMN + 1, field_row(3)), "after D")


def test_a_window_too_small_asks_before_it_lets_the_user_go(binary):
    # Started in a small window: Esc asks the program's quit question on the
    # notice, n goes back to it, a larger window shows the form, and in a
    # small one again Esc and y end the program as a confirmed Quit does.
    with Session(binary, size=(70, 20)) as session:
        wait_for_notice(session, 70, 20)
        check_documented_least_window(binary, shown_words(session))
        session.send_keys("Escape")
        wait_for_notice(session, 70, 20, asked=True)
        row = next(row for row in session.cells() if "Quit?" in "".join(c for c, _ in row))
        assert [text for _, text in reverse_stretches(row)] == [QUIT_PROMPT], session.describe()
        session.type_text("n")
        wait_for_notice(session, 70, 20)
        # A resize takes the question off: a y then is no answer to a
        # question the user no longer sees, and the question comes anew.
        session.send_keys("Escape")
        wait_for_notice(session, 70, 20, asked=True)
        session.resize(60, 20)
        wait_for_notice(session, 60, 20)
        session.type_text("y")
        session.send_keys("Escape")
        wait_for_notice(session, 60, 20, asked=True)
        session.type_text("n")
        wait_for_notice(session, 60, 20)
        session.resize(70, 20)
        wait_for_notice(session, 70, 20)
        session.resize(80, 24)
        start_and_wait(session)
        session.resize(70, 20)
        wait_for_notice(session, 70, 20)
        session.send_keys("M-q")
        wait_for_notice(session, 70, 20, asked=True)
        session.type_text("y")
        assert session.wait_for_exit() == 0, session.stderr_text()
        assert_terminal_restored(session)
        assert os.listdir(session.work_dir) == [], os.listdir(session.work_dir)


def test_a_larger_window_keeps_the_last_screen_above_the_prompt(binary):
    # The shell's prompt comes on a fresh line below the form's 25 rows, or on
    # the form's empty last row where the window has no row below it: row 25,
    # or row 24 as the last of a window of 24 or 23 rows, which keeps its
    # title box whole.
    for size, cursor in (((100, 40), (1, 26)), ((80, 30), (1, 26)), ((100, 25), (1, 25)),
                         ((80, 24), (1, 24)), ((80, 23), (1, 23))):
        with Session(binary, size=size) as session:
            what = "Alt-Q in a %dx%d window" % size
            # A window of 23 rows has no blank row 4: the rows below it come
            # one higher.
            higher = 1 if size[1] == 23 else 0
            session.wait_until(
                lambda: "Screen 1 - Payer" in session.lines()[DATA_TOP - 1 - higher], what)
            session.send_keys("M-q")
            session.wait_until(
                lambda: session.lines()[STATUS_TOP - 1 - higher].startswith(QUIT_QUESTION), what)
            if not higher:
                expect_quit_question(session, what)
            session.type_text("y")
            expect_after_quit(session, scrolled=0, rows=size[1])
            assert session.cursor() == cursor, "in a %dx%d window the cursor ends at %r, not %r" % (
                size + (session.cursor(), cursor))


TESTS = [
    test_start_screen,
    test_page_keys_walk_the_three_screens,
    test_quit_answers,
    test_alt_q_quits_and_keeps_the_printer_file,
    test_keys_typed_while_the_window_is_too_small_are_refused,
    test_a_window_too_small_asks_before_it_lets_the_user_go,
    test_a_larger_window_keeps_the_last_screen_above_the_prompt,
    test_refuses_to_start_without_a_terminal,
    test_unopenable_printer_is_a_runtime_error,
]

if __name__ == "__main__":
    try:
        check_expectations()
    except AssertionError as error:
        print("the expected screens are inconsistent: %r\n0 passed, 1 failed" % (error,))
        sys.exit(1)
    sys.exit(run_tests(TESTS))
