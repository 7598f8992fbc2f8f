"""Bytes nobody typed: the answers terminals give to queries, as tmux passes
them into the program's pane, act on nothing; and a long paste of keys the
program refuses leaves it answering the next key at once."""

import os
import sys
import time

from tmux_session import Session, run_tests
from test_editing import Text, Typist
from test_start_screen import QUIT_PROMPT, QUIT_QUESTION, start_and_wait

# What terminals and tmux send back to queries, and what lands in a paste:
# XTGETTCAP and XTVERSION answers (read as keys, Alt-P opened the print
# menu), OSC colour and clipboard answers, a kitty graphics answer, and a
# C1 CSI as UTF-8.
REPLIES = [
    b"\x1bP1+r636f6c6f7273=323536\x1b\\",
    b"\x1bP>|tmux 3.3a\x1b\\",
    b"\x1b]11;rgb:ffff/ffff/ffff\x07",
    b"\x1b]10;rgb:0000/0000/0000\x1b\\",
    b"\x1b]52;c;aGVsbG8=\x07",
    b"\x1b_Gi=31;OK\x1b\\",
    "\u009b31m".encode(),
    "\u0090>|tmux 3.3a\u009c".encode(),
]


def send_bytes(session, data):
    session.tmux("send-keys", "-t", session.TARGET, "-H", *("%02x" % byte for byte in data))


def test_terminal_replies_type_and_open_nothing(binary):
    with Session(binary) as session:
        start_and_wait(session)
        for reply in REPLIES:
            send_bytes(session, reply)
        # Typed after them, a letter lands where the cursor was: nothing moved
        # it, opened a menu or typed into the field.
        typist = Typist(session)
        shown = "Z" + typist.values[1][2][1:]
        typist.press([Text("Z")], 1, 3, shown, 2, what="a letter after the replies")
        assert session.bell_count() == 0, "%d bells" % session.bell_count()
        printed = os.listdir(session.work_dir)
        assert printed == [], "files written: %r" % printed


def test_alt_shift_p_and_a_key_typed_together_act(binary):
    """Alt-Shift-P and p in one read (ESC P p) begin as no terminal's answer
    does: they are the keys they are, the print menu and its P, and the form
    prints."""
    from test_printing import SAMPLE, form_bytes, lpt, wait_for_editor, wait_for_file, job_note
    with Session(binary) as session:
        start_and_wait(session)
        send_bytes(session, b"\x1bPp")
        wait_for_editor(session, SAMPLE, 1, 3, "the editor after ESC P p",
                        note=job_note(session, "Form 1"))
        wait_for_file(session, lpt(session, 1), form_bytes(SAMPLE, 4), "the form ESC P p printed")


def test_a_reply_split_by_a_pause_prints_nothing(binary):
    """In the print menu, where its tail's letters are commands, XTVERSION's
    answer arrives cut in two, 60 ms apart, as over a slow link: nothing
    prints, and the menu still takes a key."""
    from test_printing import PRINT_MENU, PRINT_MENU_STRETCHES, open_print_menu, wait_for_status
    with Session(binary) as session:
        start_and_wait(session)
        open_print_menu(session)
        send_bytes(session, b"\x1bP>|")
        time.sleep(0.06)
        send_bytes(session, b"tmux 3.3a\x1b\\")
        time.sleep(0.7)
        wait_for_status(session, PRINT_MENU, PRINT_MENU_STRETCHES, "the print menu after the reply")
        printed = os.listdir(session.work_dir)
        assert printed == [], "files written: %r" % printed
        session.send_keys("Escape")


PASTE_LENGTH = 20000


def test_a_paste_of_refused_keys_leaves_the_program_answering(binary):
    with Session(binary) as session:
        start_and_wait(session)
        typist = Typist(session)
        # Every letter on a ticked check box is refused with the short beep.
        typist.press(["Up"], 1, 2, "X", 1)
        paste = session.harness_file("paste")
        with open(paste, "w") as text:
            text.write("c" * PASTE_LENGTH)
        session.tmux("load-buffer", "-b", "paste", paste)
        started = time.monotonic()
        session.tmux("paste-buffer", "-b", "paste", "-t", session.TARGET)
        session.send_keys("Escape")
        typist.end_edit()
        typist.expect_prompt((QUIT_QUESTION, ""), ([(1, QUIT_PROMPT)], []),
                             "the quit question after the paste")
        elapsed = time.monotonic() - started
        # A tone and its wait for each key took 100 s.
        assert elapsed < 5, "the paste took %.1f s" % elapsed
        assert session.bell_count() >= 1, "the refusals rang no bell"


TESTS = [
    test_terminal_replies_type_and_open_nothing,
    test_alt_shift_p_and_a_key_typed_together_act,
    test_a_reply_split_by_a_pause_prints_nothing,
    test_a_paste_of_refused_keys_leaves_the_program_answering,
]

if __name__ == "__main__":
    sys.exit(run_tests(TESTS))
