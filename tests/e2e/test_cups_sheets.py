"""Printing to a CUPS queue with a driver (cups-filters' generic PDF
printer, whose backend keeps each job's file) as the user does it in an
80x25 terminal: the form comes out as a PDF page on the 10 cpi / 6 lpi grid
from the sheet's top left corner, each form one place lower on a 3-up
sheet, with its letters beyond ASCII; feeds print no sheet; the user's
lpoptions move the form; a raw queue and a class of raw queues still get
the bytes unchanged.

The pages are read back with pdftotext -bbox. The filter's fonts carry no
map back to Unicode, so a word comes back as the font's glyph numbers; the
glyphs of the characters a test uses are learnt from a job of those
characters that lp sends the same queue."""

import os
import re
import subprocess
import tempfile

from cups_scheduler import QUEUE, Scheduler
from test_cups_printing import (RAW, check_queue, cups_session, wait_for_editor_after_job,
                                wait_for_row_24)
from test_printing import (FEED_MENU, FEED_MENU_STRETCHES, PRINT_MENU, PRINT_MENU_STRETCHES,
                           SAMPLE, FIELD_LENGTHS, form_bytes, open_print_menu, prompt_and_answer,
                           select_printer, type_into_field, wait_for_editor, wait_for_status)
from test_start_screen import start_and_wait
from tmux_session import run_tests

LASER = "laser"
TEXT = "text/plain"
FORM_TITLE = "formpad form"
FORM_LINES = 22
CELL_WIDTH = 7.2  # points a column, at 10 cpi
LINE_HEIGHT = 12.0  # points a line, at 6 lpi
GLYPH_TOP = 1.5  # how far below its line's top the filter's glyphs start
TOLERANCE = 0.1
# Characters the filter's font draws as nothing pdftotext reads.
BLANK_GLYPHS = set("&'()*= ")
# The payer's name, typed with letters beyond ASCII.
PAYER = "José Peña £5 ½"
LP_TEXT_OPTIONS = ["cpi=10", "lpi=6", "wrap=false", "page-left=0", "page-right=0", "page-top=0",
                   "page-bottom=0"]
WORD = re.compile(r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="[\d.]+" yMax="[\d.]+">(.*?)</word>')


def pdf_of(document, what):
    """The PDF inside what the printer got (the driver wraps it in PJL)."""
    start, end = document.find(b"%PDF"), document.rfind(b"%%EOF")
    assert start >= 0 and end > start, "%s: the printer got no PDF: %r" % (what, document[:120])
    return document[start:end + len(b"%%EOF")]


def pages_of(document, what):
    """Each page's words as (x, y, glyphs), from pdftotext -bbox."""
    with tempfile.NamedTemporaryFile(suffix=".pdf") as pdf:
        pdf.write(pdf_of(document, what))
        pdf.flush()
        text = subprocess.run(["pdftotext", "-bbox", pdf.name, "-"], check=True,
                              stdout=subprocess.PIPE, text=True, timeout=30).stdout
    pages = []
    for page in text.split("<page ")[1:]:
        pages.append([(float(x), float(y), glyphs) for x, y, glyphs in WORD.findall(page)])
    return pages


def unescaped(text):
    return text.replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", '"').replace(
        "&amp;", "&")


def page_cells(page, shift=0.0):
    """The page's glyphs by (column, line). pdftotext gives each run of
    glyphs with its start, and the font is fixed-pitch: each glyph takes a
    cell. Every run must start exactly on the grid, shift points right and
    down from the sheet's corner."""
    cells = {}
    for x, y, drawn in page:
        column = round((x - shift) / CELL_WIDTH)
        line = round((y - shift - GLYPH_TOP) / LINE_HEIGHT)
        assert abs(x - shift - column * CELL_WIDTH) <= TOLERANCE, "x %.3f is off the grid" % x
        assert abs(y - shift - GLYPH_TOP - line * LINE_HEIGHT) <= TOLERANCE, (
            "y %.3f is off the grid" % y)
        for offset, glyph in enumerate(unescaped(drawn)):
            cells[(column + offset, line)] = glyph
    return cells


def learn_glyphs(cups, queue, characters, job_number):
    """The glyph the queue's filter draws each character with, and the one
    of a blank: a text job of the characters, a blank between each two,
    sent by lp."""
    characters = sorted(set(characters) - BLANK_GLYPHS - set("\r\n"))
    source = os.path.join(cups.root, "glyphs.txt")
    with open(source, "w", encoding="utf-8") as out:
        out.write(" ".join(characters) + "\n")
    args = ["-h", cups.server, "-d", queue, "-t", "glyphs", "-o", "document-format=" + TEXT]
    for option in LP_TEXT_OPTIONS:
        args += ["-o", option]
    cups.run("lp", *args, "--", source)
    cups.wait_for_completed(job_number, queue)
    cells = page_cells(pages_of(cups.job_document(queue, job_number), "the glyph job")[0])
    glyphs = {cells.get((2 * index, 0)): character for index, character in enumerate(characters)}
    glyphs[cells.get((1, 0))] = " "
    assert len(glyphs) == len(characters) + 1 and None not in glyphs, (
        "glyph job: %r for %r" % (cells, characters))
    return glyphs


def expected_cells(document, line_offset=0):
    """The characters of a form's bytes that the filter draws, by (column,
    line)."""
    cells = {}
    for line, text in enumerate(document.decode("cp437").split("\r\n")):
        for column, character in enumerate(text):
            if character not in BLANK_GLYPHS:
                cells[(column, line + line_offset)] = character
    return cells


def check_page(page, glyphs, document, what, line_offset=0, shift=0.0, width=612.0):
    """The page holds the form's characters, each at its column and line, and
    nothing else; what lies past the sheet's right edge may be cut off."""
    shown = {cell: glyphs.get(glyph, "?") for cell, glyph in page_cells(page, shift).items()}
    shown = {cell: character for cell, character in shown.items() if character != " "}
    expected = expected_cells(document, line_offset)
    expected = {cell: character for cell, character in expected.items()
                if shift + cell[0] * CELL_WIDTH < width - CELL_WIDTH or cell in shown}
    if shown != expected:
        wrong = sorted(set(shown.items()) ^ set(expected.items()), key=lambda c: (c[0][1], c[0]))
        raise AssertionError("%s: %d cells differ, for example (cell, character) %r\n"
                             "  page lines: %r" % (what, len(wrong), wrong[:12],
                                                   sorted({cell[1] for cell in shown})))


def sheet_note(form, position, forms, queue=LASER, port=1):
    """Row 24 after form number form went to a place of a sheet of forms
    places: the form, its port, queue and job, the place, and where the next
    form goes."""
    after = ("the next form goes on a new sheet" if position == forms
             else "put it back for %d, or PageFeed" % (position + 1))
    return re.compile(r"Form %d, LPT%d %s job \d+: position %d of %d; %s"
                      % (form, port, re.escape(queue), position, forms, re.escape(after)))


def print_form(session, what, note):
    open_print_menu(session)
    session.type_text("p")
    wait_for_row_24(session, note, what)


def typed_payer(session):
    """Starts the program and types the payer's name; returns the form."""
    start_and_wait(session)
    type_into_field(session, PAYER)
    session.send_keys("Enter")
    values = dict(SAMPLE)
    values[(1, 3)] = PAYER.ljust(FIELD_LENGTHS[1][2])
    wait_for_editor(session, values, 1, 4, "the payer's name typed")
    return values


def jobs_of(cups, queue):
    return cups.job_ids(queue, "all")


# --- tests ---------------------------------------------------------------------


def test_a_form_lands_on_the_grid_at_each_place_of_the_sheet(binary):
    """Two forms: each a PDF of one page, every word at its column x 7.2 pt
    and line x 12 pt, the second exactly 264 pt lower; é, ñ, £ and ½ on the
    page. FormFeed and PageFeed then send nothing and say where the next
    form goes."""
    with Scheduler(queues=()) as cups:
        cups.add_driver_queue(LASER)
        with cups_session(binary, cups.env, {"FORMPAD_LPT1": "cups:" + LASER}) as session:
            values = typed_payer(session)
            document = form_bytes(values, 4)
            print_form(session, "the first form", sheet_note(1, 1, 3))
            print_form(session, "the second form", sheet_note(1, 2, 3))
            cups.wait_for_completed(2, LASER)
            log = cups.backend_log(LASER)
            assert [(job.title, job.format) for job in log] == [(FORM_TITLE, TEXT)] * 2, log
            glyphs = learn_glyphs(cups, LASER, document.decode("cp437"), 3)
            for number, offset in ((1, 0), (2, FORM_LINES)):
                pages = pages_of(cups.job_document(LASER, log[number - 1].id), "form %d" % number)
                assert len(pages) == 1, "form %d printed %d pages" % (number, len(pages))
                check_page(pages[0], glyphs, document, "form %d" % number, offset)

            for key, note in (("f", "Nothing printed; the next form goes at position 1 of a "
                                    "new sheet"),
                              ("f", "Nothing printed; the next form goes at position 2 of 3 "
                                    "on the sheet"),
                              ("p", "Nothing printed; the next form goes at position 1 of a "
                                    "new sheet")):
                open_print_menu(session)
                session.type_text("f")
                wait_for_status(session, FEED_MENU, FEED_MENU_STRETCHES, "the feed menu")
                session.type_text(key)
                wait_for_status(session, PRINT_MENU, PRINT_MENU_STRETCHES,
                                "the print menu after feed " + key, below=note)
                session.send_keys("Escape")
                wait_for_editor(session, values, 1, 4, "the editor after feed " + key)
            assert len(jobs_of(cups, LASER)) == 3, "a feed sent a sheet\n" + cups.describe(LASER)


def test_lpoptions_align_the_form_and_no_line_wraps(binary):
    """lpoptions page-left=18 page-top=18 move every word 18 pt right and
    down, and leave room for two forms a sheet; at margin 60 each line stays
    one line, its end cut off at the sheet's edge."""
    with Scheduler(queues=()) as cups:
        cups.add_driver_queue(LASER)
        cups.set_user_options(LASER, "page-left=18", "page-top=18")
        with cups_session(binary, cups.env, {"FORMPAD_LPT1": "cups:" + LASER}) as session:
            start_and_wait(session)
            open_print_menu(session)
            session.type_text("m")
            prompt_and_answer(session, "Printer left margin (0 .. 99): [4]", "60")
            session.type_text("p")
            wait_for_row_24(session, sheet_note(1, 1, 2), "the form at margin 60")
            cups.wait_for_completed(1, LASER)
            document = form_bytes(SAMPLE, 60)
            glyphs = learn_glyphs(cups, LASER, document.decode("cp437"), 2)
            log = cups.backend_log(LASER)
            pages = pages_of(cups.job_document(LASER, log[0].id), "the form")
            assert len(pages) == 1, "the form printed %d pages" % len(pages)
            check_page(pages[0], glyphs, document, "the form at margin 60", shift=18.0)


def test_a_raw_queue_and_a_class_of_raw_queues_get_the_bytes(binary):
    """The user's lpoptions for a raw queue change none of its bytes; a
    class whose members are raw is raw too, and one with a driver behind it
    gets a text job."""
    with Scheduler(queues=(QUEUE,)) as cups:
        cups.add_driver_queue(LASER)
        cups.add_class("rawclass", [QUEUE])
        cups.add_class("laserclass", [LASER])
        cups.set_user_options(QUEUE, "page-left=18", "cpi=12", "document-format=text/plain")
        ports = {"FORMPAD_LPT1": "cups:" + QUEUE, "FORMPAD_LPT2": "cups:rawclass",
                 "FORMPAD_LPT3": "cups:laserclass"}
        with cups_session(binary, cups.env, ports) as session:
            start_and_wait(session)
            form = form_bytes(SAMPLE, 4)
            open_print_menu(session)
            session.type_text("p")
            wait_for_editor_after_job(session, SAMPLE, 1, 3, "the editor after the raw queue's form",
                                      "Form 1", QUEUE)
            check_queue(session, cups, QUEUE, [FORM_TITLE], form)
            open_print_menu(session)
            select_printer(session, 1, 2)
            session.type_text("p")
            wait_for_editor_after_job(session, SAMPLE, 1, 3, "the editor after the raw class's form",
                                      "Form 1", "rawclass", 2)
            # A class's job is the class's own, and listed under its name.
            session.wait_until(lambda: len(cups.backend_log(QUEUE)) == 2, "the raw class's job")
            assert cups.jobs_file(QUEUE) == form * 2, "the raw class changed the bytes"
            open_print_menu(session)
            select_printer(session, 2, 3)
            session.type_text("p")
            wait_for_row_24(session, sheet_note(1, 1, 3, "laserclass", 3), "the form to a driver's class")
            session.wait_until(lambda: len(cups.backend_log(LASER)) == 1, "the class's job")
            log = cups.backend_log(LASER)
            assert [(job.title, job.format) for job in log] == [(FORM_TITLE, TEXT)], log
            assert all(job.format == RAW for job in cups.backend_log(QUEUE))


TESTS = [
    test_a_form_lands_on_the_grid_at_each_place_of_the_sheet,
    test_lpoptions_align_the_form_and_no_line_wraps,
    test_a_raw_queue_and_a_class_of_raw_queues_get_the_bytes,
]

if __name__ == "__main__":
    raise SystemExit(run_tests(TESTS))
