"""formpad in the terminal emulators people open, each as it comes: xterm,
rxvt-unicode, st and a VTE terminal (sakura) at 80x25 under Xvfb, keys
pressed through the X server. The same edits across two screens must print
byte for byte what they print when tmux sends them, and Alt-Q y must end the
program with code 0. Keypad digits in the Erase menu must erase nothing.

A terminal that is not installed is skipped, not failed; so is a check that
a terminal cannot pass because of what it sends (KEYPAD_DIGITS_AS_TOP_ROW
below), with the reason in the output. A key that a terminal sends as
another key's bytes (CANNOT_SEND) is left out of its script, and keys that
reach the same place stand in for it."""

import sys
import time

from tmux_session import Session, Skipped, run_tests
from test_printing import (FIELD_LENGTHS, SAMPLE, file_bytes, first_difference, form_bytes,
                           wait_for_file)
from test_start_screen import start_and_wait
from x11_terminal import (TERMINALS, Terminal, TerminalSession, keysyms_for, missing_packages,
                          wait_until)


class Text(str):
    """Typed as it stands, as opposed to the name of a key."""


class Pause(float):
    """Seconds with no key; after a lone Esc, longer than ESCDELAY, so the
    next key is not read as Alt and that key."""


ESC_GAP = Pause(0.3)


class KeyOr(str):
    """A key, and the keys that reach the same place in the form for a
    terminal that cannot send it (see CANNOT_SEND)."""

    def __new__(cls, key, stand_ins):
        made = super().__new__(cls, key)
        made.stand_ins = stand_ins
        return made


# Where a terminal leaves the program no way to tell two keys apart, as
# measured in each as it comes, with the program's keypad-transmit mode on.
# With NumLock on, these send the keypad's digits as the top row's digits,
# whatever the keypad mode. (So does xterm unless its own NumLock handling is
# off, which the program sees to; then its keypad 1 is ESC O q.)
KEYPAD_DIGITS_AS_TOP_ROW = {"urxvt", "st", "sakura"}
# Keys a terminal sends as another key's bytes.
CANNOT_SEND = {
    "st": {"Ctrl-Home": "st sends the same bytes (ESC [ 1 ~) for Ctrl-Home as for Home"},
}

# Every key the scripts press: (xdotool keysym, tmux key name).
KEYS = {
    "Home": ("Home", "Home"), "End": ("End", "End"),
    "Ins": ("Insert", "IC"), "Del": ("Delete", "DC"), "Backspace": ("BackSpace", "BSpace"),
    "Tab": ("Tab", "Tab"), "Shift-Tab": ("shift+Tab", "BTab"),
    "Left": ("Left", "Left"), "Right": ("Right", "Right"), "Up": ("Up", "Up"),
    "Down": ("Down", "Down"),
    "Ctrl-Left": ("ctrl+Left", "C-Left"), "Ctrl-Right": ("ctrl+Right", "C-Right"),
    "PgUp": ("Prior", "PageUp"), "PgDn": ("Next", "PageDown"),
    "Ctrl-PgUp": ("ctrl+Prior", "C-PageUp"), "Ctrl-PgDn": ("ctrl+Next", "C-PageDown"),
    "Ctrl-Home": ("ctrl+Home", "C-Home"), "Ctrl-End": ("ctrl+End", "C-End"),
    "Esc": ("Escape", "Escape"), "F10": ("F10", "F10"),
    "Alt-P": ("alt+p", "M-p"), "Alt-Q": ("alt+q", "M-q"), "Alt-E": ("alt+e", "M-e"),
    # With NumLock on, as a user types a digit on the keypad.
    "KP_1": ("KP_1", None),
}

PRINT = ["Alt-P", Text("p")]
QUIT = ["Alt-Q", Text("y")]

# Each stretch of typing ends with a print, and the form it prints, as the
# fields changed so far. A key that goes wrong shows in the next print: each
# move is followed by typing whose place depends on it, made where the plain
# key (End for Ctrl-End, PgUp for Ctrl-PgUp) or no key at all would land
# somewhere else.
EDITS = [
    ("the sample form", PRINT, {}),
    ("screen 1 edited", [
        # The payer's name, the cursor on its first position in overwrite.
        "End", Text("m"),              # after "for"
        "Home", Text("D"),
        "Ctrl-Right", Text("j"),       # onto "function"
        "Tab", Text("b"),              # onto "key"
        "End", "Ctrl-Left", "Shift-Tab", Text("G"),  # back over "form" onto "F1"
        "Left", "Left", "Ins", Text("X"), "Ins",     # inserted after "bey"
        "Right", "Del", "Backspace",   # "G" deleted, then the blank before it
        "Down", "Right", "Right", Text("W"),
        "Ctrl-End", Text("Z"),         # the federal ID
        "Up", Text("E"),
        # The name (from the city, three fields up), then Corrected cleared.
        KeyOr("Ctrl-Home", ["Up"] * 3), "Up", Text(" "),
    ] + PRINT, {
        (1, 2): " ", (1, 3): "Dress junction beyX1 form", (1, 4): "  Welp screens covering",
        (1, 6): "E   Editing & Movement", (1, 7): "Z     keys.",
    }),
    ("screen 2 edited", [
        "Ctrl-PgDn", "PgUp", Text("Q"),   # screen 3, back to the recipient
        "Ctrl-PgDn", "Ctrl-PgUp", Text("K"),  # screen 3, then screen 1
        "PgDn", "Down", "End", "Backspace", "Backspace", "Backspace", "Backspace",
        "Ctrl-Left", "Ins", Text("not "), "Ins",
        "Down", "Del", "Del", "Del", "Del", "Del", "Del",
        "Ctrl-End", "Ctrl-Right", Text("c"),
        KeyOr("Ctrl-Home", ["Up"] * 4), "Ctrl-Right", Text("T"),  # the ID, four fields up
        "Up", "End", Text("s"),           # above the ID is the payer's name
    ] + PRINT, {
        (1, 3): "Kress junction beyX1 forms",
        (2, 1): "Qrase This", (2, 2): "sample data by not overwriting",
        (2, 3): "^E or ^Y to erase a line,", (2, 5): "or core screens.",
    }),
]

# The Erase menu answers the main keyboard's digits only, so Esc leaves it
# with nothing erased. F10 does nothing in a field; should the keypad's 1 have
# erased screen 1 and closed the menu, Esc asks to quit and F10 answers no,
# so the print after it still comes and shows what went.
KEYPAD_IN_ERASE_MENU = ["Alt-E", "KP_1", "Esc", ESC_GAP, "F10"]

PRINT_MARGIN = 4  # the start-up margin


def expected_prints():
    """What each print of EDITS must add to the printer file, as (what was
    typed, bytes)."""
    values, prints = dict(SAMPLE), []
    for what, _, changes in EDITS:
        for (screen, field), text in changes.items():
            values[(screen, field)] = text.ljust(FIELD_LENGTHS[screen][field - 1])
        prints.append((what, form_bytes(values, PRINT_MARGIN)))
    return prints


# --- the same keys through tmux and through xdotool --------------------------


def send_through_tmux(session, keys):
    for key in keys:
        if isinstance(key, Text):
            session.type_text(key)
        elif isinstance(key, Pause):
            time.sleep(key)
        else:
            session.send_keys(KEYS[key][1])


def xdotool_keys(keys, terminal):
    pressed = []
    for key in keys:
        if isinstance(key, Text):
            pressed += keysyms_for(key)
        elif isinstance(key, Pause):
            pressed.append(float(key))
        elif key in CANNOT_SEND.get(terminal.name, {}):
            pressed += xdotool_keys(key.stand_ins, terminal)
        else:
            pressed.append(KEYS[key][0])
    return pressed


# The tmux run is made once and shared by every terminal's test.
_tmux_run = {}


def tmux_printout(binary):
    """The printer file after EDITS typed through tmux, checked print by print
    against expected_prints()."""
    if "printed" not in _tmux_run:
        _tmux_run["printed"] = None
        session = Session(binary)
        printer = session.harness_file("lpt1.out")
        session.env["FORMPAD_LPT1"] = printer
        with session:
            start_and_wait(session)
            so_far = b""
            for (what, printed), (_, keys, _) in zip(expected_prints(), EDITS):
                send_through_tmux(session, keys)
                so_far += printed
                wait_for_file(session, printer, so_far, "%s, typed through tmux" % what)
            send_through_tmux(session, QUIT)
            assert session.wait_for_exit() == 0, session.stderr_text()
            _tmux_run["printed"] = file_bytes(printer)
    if _tmux_run["printed"] is None:
        raise AssertionError("no printout to compare with: the run through tmux failed")
    return _tmux_run["printed"]


# --- in a real terminal --------------------------------------------------------


def where_in_prints(prints, offset):
    """A byte offset of the printer file as print number, line and column."""
    for number, (what, printed) in enumerate(prints, start=1):
        if offset < len(printed):
            line = printed[:offset].count(b"\n") + 1
            column = offset - (printed.rfind(b"\n", 0, offset) + 1) + 1
            return "print %d (%s) line %d column %d" % (number, what, line, column)
        offset -= len(printed)
    return "the end of the last print"


def wait_for_prints(session, prints, what):
    """Waits until the printer file has grown to the length of prints, (what,
    bytes) in order, then holds it to them byte for byte."""
    expected = b"".join(printed for _, printed in prints)

    def settled():
        # A print still being written is a beginning of the expected bytes;
        # anything else has gone wrong already.
        shown = session.printed() or b""
        return shown == expected or not expected.startswith(shown)
    try:
        wait_until(settled, what)
    except AssertionError:
        pass  # too short: reported below with the rest
    shown = session.printed() or b""
    if shown == expected:
        return
    at = next((i for i, (a, b) in enumerate(zip(shown, expected)) if a != b),
              min(len(shown), len(expected)))
    fault = ("the printer file stops at %s" if expected.startswith(shown)
             else "the printer file is wrong at %s") % where_in_prints(prints, at)
    raise AssertionError("%s: %s\n%s\n%s" % (what, fault, first_difference(shown, expected),
                                               session.describe()))


def require_installed(terminal):
    missing = missing_packages(terminal)
    if missing:
        raise Skipped("%s not installed" % ", ".join(missing))


def check_edits_print_as_through_tmux(binary, terminal):
    require_installed(terminal)
    reference = tmux_printout(binary)
    prints, offset = [], 0
    for what, printed in expected_prints():  # the tmux printout, cut where each print ends
        prints.append((what, reference[offset:offset + len(printed)]))
        offset += len(printed)
    with TerminalSession(binary, terminal) as session:
        session.wait_until_ready()
        for count, (what, keys, _) in enumerate(EDITS, start=1):
            session.press(xdotool_keys(keys, terminal))
            wait_for_prints(session, prints[:count], "%s in %s" % (what, terminal.name))
        session.press(xdotool_keys(QUIT, terminal))
        code = session.wait_for_exit()
        assert code == 0, "exit code %d after Alt-Q y\n%s" % (code, session.describe())


def check_keypad_digit_erases_nothing(binary, terminal):
    require_installed(terminal)
    if terminal.name in KEYPAD_DIGITS_AS_TOP_ROW:
        raise Skipped("a limitation of %s: it sends the keypad's 1 as the top row's 1"
                      % terminal.name)
    sample = form_bytes(SAMPLE, PRINT_MARGIN)
    before, after = ("the form before the Erase menu", sample), ("the form after it", sample)
    with TerminalSession(binary, terminal) as session:
        session.wait_until_ready()
        session.press(xdotool_keys(PRINT, terminal))
        wait_for_prints(session, [before], "a print in %s" % terminal.name)
        session.press(xdotool_keys(KEYPAD_IN_ERASE_MENU + PRINT, terminal))
        wait_for_prints(session, [before, after],
                        "keypad 1 in the Erase menu of %s" % terminal.name)
        session.press(xdotool_keys(QUIT, terminal))
        code = session.wait_for_exit()
        assert code == 0, "exit code %d after Alt-Q y\n%s" % (code, session.describe())


def check_default_window_serves_the_form(binary, terminal):
    # The emulator as it opens, without a size asked for: 80x24 for most.
    require_installed(terminal)
    as_it_opens = Terminal(terminal.name, terminal.package, terminal.binaries, ())
    sample = ("the sample form", form_bytes(SAMPLE, PRINT_MARGIN))
    with TerminalSession(binary, as_it_opens) as session:
        session.wait_until_ready()
        session.press(xdotool_keys(PRINT, terminal))
        what = "a print in %s's own %s window" % (terminal.name,
                                                 "%dx%d" % (session.window_size() or (0, 0)))
        wait_for_prints(session, [sample], what)
        session.press(xdotool_keys(QUIT, terminal))
        code = session.wait_for_exit()
        assert code == 0, "%s: exit code %d after Alt-Q y\n%s" % (what, code, session.describe())


def test_edits_through_tmux_print_the_expected_form(binary):
    tmux_printout(binary)


def in_terminal(check, terminal):
    def test(binary):
        check(binary, terminal)
    test.__name__ = "%s[%s]" % (check.__name__.replace("check_", "test_"), terminal.name)
    return test


TESTS = [test_edits_through_tmux_print_the_expected_form] + [
    in_terminal(check, terminal) for terminal in TERMINALS
    for check in (check_edits_print_as_through_tmux, check_keypad_digit_erases_nothing,
                  check_default_window_serves_the_form)]

def check_expectations():
    # A slip in the scripts above shows up as one, not as a fault of a terminal.
    for _, keys, changes in EDITS:
        for (screen, field), value in changes.items():
            assert len(value) <= FIELD_LENGTHS[screen][field - 1], (screen, field, value)
        stand_ins = [stand_in for key in keys if isinstance(key, KeyOr) for stand_in in key.stand_ins]
        for key in keys + stand_ins + KEYPAD_IN_ERASE_MENU + QUIT:
            assert isinstance(key, (Text, Pause)) or key in KEYS, key
            assert not isinstance(key, Text) or keysyms_for(key), key
            assert isinstance(key, (Text, Pause)) or KEYS[key][1] or key == "KP_1", key
    for terminal, keys in CANNOT_SEND.items():
        for _, script, _ in EDITS:
            for key in script + KEYPAD_IN_ERASE_MENU + QUIT:
                # Where a terminal cannot send a key, the script says what it presses instead.
                assert key not in keys or isinstance(key, KeyOr), (terminal, key)


if __name__ == "__main__":
    try:
        check_expectations()
    except (AssertionError, KeyError) as error:
        print("the key scripts are inconsistent: %r\n0 passed, 1 failed" % (error,))
        sys.exit(1)
    sys.exit(run_tests(TESTS))
