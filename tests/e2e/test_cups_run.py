"""A run of forms on CUPS queues of a private scheduler, as an operator has
it over an afternoon: the editor is back at once while a slow printer still
has the job, a job that fails minutes later is reported at a key wait, a
job given up on is known only by its own identity (across a restart of the
scheduler, and beside another formpad on the same queue), and when the run
ends, by Quit or by SIGTERM, the terminal gets a summary of every form with
the transmittal totals."""

import os
import re
import signal
import sys
import tempfile
import time

from cups_scheduler import JOB_TIMEOUT, QUEUE, Scheduler
from test_cups_printing import (FORM_TITLE, LATE_JOB_TIMEOUT, SAMPLE_FORM_ON_LPT1,
                                abandon_a_print, abandon_again, confirmation, cups_session,
                                program_pid, session_behind_proxy, wait_for_row_24)
from test_printing import (PRINT_MENU, SAMPLE, data_screen, form_bytes, open_print_menu,
                           select_printer, settings_row, type_a_form, wait_for_editor)
from test_start_screen import COMMAND_LINE, QUIT_QUESTION, STATUS_TOP, start_and_wait
from tmux_session import run_tests

FAILING_QUEUE = "formpadjam"
# The program asks for news at key waits at most every 3 s, for 200 ms.
NEWS_WITHIN = 8.0
JAM = "paper jam at the tractor"


def handed_over(session, values, screen, field, label, what):
    """The editor back with the job still with the scheduler; returns the
    job's number."""
    rows = data_screen(values, screen, COMMAND_LINE, editing=field)
    del rows[24]
    session.wait_for_rows(rows, what)
    row = wait_for_row_24(session, re.compile(
        r"%s is with the scheduler: LPT1, cups:%s job (\d+); its end will be told"
        % (re.escape(label), QUEUE)), what)
    return int(re.search(r"job (\d+)", row).group(1))


def quit_program(session, values, screen, note=""):
    """Esc from the editor on screen, showing values; the quit question with
    the note below it; y."""
    session.send_keys("Escape")
    session.wait_for_rows(data_screen(values, screen, QUIT_QUESTION, editing=None, note=note),
                          "the quit question")
    session.type_text("y")


def summary(session, exit_code=0):
    """The lines the program wrote once the terminal was given back."""
    rc = session.wait_for_exit()
    assert rc == exit_code, "exit code %d, not %d\n%s" % (rc, exit_code, session.stderr_text())
    return [line.strip() for line in session.history_text().splitlines()
            if line.startswith("formpad: ")]


def job_state(cups, job):
    """completed, not-completed, or None for a job the queue does not list."""
    for which in ("not-completed", "completed"):
        if "%s-%d" % (QUEUE, job) in cups.job_ids(QUEUE, which):
            return which
    return None


# --- tests ----------------------------------------------------------------------


def test_a_slow_printer_holds_nobody_up_and_a_late_failure_is_reported(binary):
    """The printer takes 3 s to start: the editor is back while the job
    waits, told that the scheduler has it. A job that then prints is told no
    more; one the backend fails is reported at a key wait, by the form's
    number and recipient, and is the summary's form not printed."""
    for fails in (False, True):
        with Scheduler() as cups:
            with cups_session(binary, cups.env, {"FORMPAD_LPT1": "cups:" + QUEUE}) as session:
                what = "a printer that %s" % ("fails late" if fails else "is slow")
                values = type_a_form(session)
                cups.slow_backend(3)
                if fails:
                    cups.fail_backend(JAM, "abort-job")
                open_print_menu(session)
                session.type_text("p")
                job = handed_over(session, values, 3, 9, "Form 1", what)
                assert job_state(cups, job) == "not-completed", (
                    "%s: the job was over before the editor was back\n%s" % (what, cups.describe()))
                session.wait_until(lambda: job_state(cups, job) == "completed",
                                   "the job's end (%s)" % what, JOB_TIMEOUT)
                # Asked at key waits a few seconds apart: keys typed on, each
                # taking the last note away, bring the report.
                report = ("Form 1 (Jane Q. Public) on LPT1: not printed: " + JAM) if fails else ""
                rows = data_screen(values, 3, COMMAND_LINE, editing=9)
                rows[24] = report
                deadline = time.monotonic() + NEWS_WITHIN
                while True:
                    session.send_keys("Home")
                    time.sleep(0.5)
                    if session.lines()[23].rstrip() == report or time.monotonic() > deadline:
                        break
                session.wait_for_rows(rows, "the editor at a key wait (%s)" % what)
                session.send_keys("End")
                session.wait_for_rows({24: ""}, "the report gone with its key (%s)" % what)
                quit_program(session, values, 3)
                lines = summary(session)
                if fails:
                    assert lines[:2] == [
                        "formpad: no form printed",
                        "formpad: form 1 (Jane Q. Public) not printed: LPT1 cups:%s job %d: %s"
                        % (QUEUE, job, JAM)], (what, lines)
                    assert cups.backend_log() == [], cups.describe()
                else:
                    assert lines[0] == "formpad: 1 form printed: 1 on LPT1 (cups:%s)" % QUEUE, (
                        what, lines)


def test_two_forms_given_up_on_that_both_print_are_two_reports(binary):
    """Esc on two prints in a row while their requests are held, one form
    and then another, both let through to a queue that prints them: each is
    told once, at a key wait of its own, by its own form's number, and the
    summary has both printed, once each."""
    second = dict(SAMPLE)
    second[(1, 3)] = "Q" + SAMPLE[(1, 3)][1:]
    with Scheduler() as cups, tempfile.TemporaryDirectory() as elsewhere:
        with session_behind_proxy(binary, cups, elsewhere, held=True) as (proxy, session):
            abandon_a_print(session, "the first request is held")
            session.type_text("x")
            session.wait_for_rows({STATUS_TOP: PRINT_MENU, 24: settings_row(session)}, "nothing to tell yet")
            session.send_keys("Escape")
            wait_for_editor(session, SAMPLE, 1, 3, "the editor after the first form")
            session.type_text("Q")
            session.send_keys("M-p")
            session.wait_for_rows({STATUS_TOP: PRINT_MENU}, "the print menu for the second form")
            abandon_again(session, "the second request is held")
            proxy.held.set()
            cups.wait_for_completed(2)
            session.send_keys("Escape")
            wait_for_editor(session, second, 1, 3, "the editor after the abandoned forms")
            session.send_keys("M-p")
            for number in (1, 2):
                session.wait_for_rows(
                    {STATUS_TOP: PRINT_MENU, 24: SAMPLE_FORM_ON_LPT1.replace("Form 1", "Form %d" % number)
                     + "the abandoned form was printed after all"},
                    "the print menu telling of form %d" % number)
                session.type_text("x")  # a key the menu does not take
            session.wait_for_rows({STATUS_TOP: PRINT_MENU, 24: settings_row(session)}, "each told once")
            session.send_keys("Escape")
            wait_for_editor(session, second, 1, 3, "the editor")
            quit_program(session, second, 1)
            lines = summary(session)
            assert lines[0] == "formpad: 2 forms printed: 2 on LPT1 (cups:%s)" % QUEUE, lines
            assert not any("times" in line or "not known" in line for line in lines), lines
            printed = sorted(cups.job_document(QUEUE, job.id) for job in cups.backend_log())
            assert printed == sorted([form_bytes(SAMPLE, 4), form_bytes(second, 4)]), (
                "the two forms did not print once each")
            assert proxy.swallowed == 2, proxy.swallowed


def test_a_restart_of_the_scheduler_lends_no_earlier_job(binary):
    """A form printed in one run, the scheduler restarted, and in the next
    run the same form given up on before its request reached the scheduler:
    the earlier run's job (same title, user and bytes) is never taken for
    it, and the summary names the form as not known yet."""
    with Scheduler() as cups, tempfile.TemporaryDirectory() as elsewhere:
        with cups_session(binary, cups.env, {"FORMPAD_LPT1": "cups:" + QUEUE}) as session:
            start_and_wait(session)
            open_print_menu(session)
            session.type_text("p")
            wait_for_row_24(session, confirmation("Form 1"), "the first run's form")
            cups.wait_for_completed(1)
            quit_program(session, SAMPLE, 1)
            assert summary(session)[0] == "formpad: 1 form printed: 1 on LPT1 (cups:%s)" % QUEUE
        cups.restart()
        with session_behind_proxy(binary, cups, elsewhere, held=True) as (proxy, session):
            abandon_a_print(session, "the request is held")
            session.type_text("x")
            session.wait_for_rows({STATUS_TOP: PRINT_MENU, 24: settings_row(session)},
                                  "the print menu after the error, nothing claimed")
            session.send_keys("Escape")
            wait_for_editor(session, SAMPLE, 1, 3, "the editor")
            session.send_keys("M-p")
            session.wait_for_rows({STATUS_TOP: PRINT_MENU, 24: settings_row(session)},
                                  "the print menu drawn again, nothing claimed")
            session.send_keys("Escape")
            wait_for_editor(session, SAMPLE, 1, 3, "the editor after the menu")
            quit_program(session, SAMPLE, 1,
                         "1 job has not ended yet; what is known of it is told after Quit")
            lines = summary(session)
            assert ("formpad: form 1 (sample data by overwriting, by) not known yet: LPT1 cups:%s "
                    "(sent with no answer; it may print)" % QUEUE) in lines, lines
            assert proxy.swallowed == 1
        assert cups.titles() == ["formpad form"], cups.describe()


def test_two_formpads_on_one_queue_keep_to_their_own_jobs(binary):
    """One formpad's form is printing (a slow printer) when another's is
    given up on and reaches the queue late, where it waits behind the first:
    the second cancels its own job alone, told once, and the first's job
    prints and is reported by nobody."""
    with Scheduler() as cups, tempfile.TemporaryDirectory() as elsewhere:
        cups.slow_backend(8)
        with cups_session(binary, cups.env, {"FORMPAD_LPT1": "cups:" + QUEUE}) as first:
            start_and_wait(first)
            open_print_menu(first)
            first.type_text("p")
            first_job = handed_over(first, SAMPLE, 1, 3, "Form 1", "the first formpad's form")
            with session_behind_proxy(binary, cups, elsewhere, held=True) as (proxy, second):
                abandon_a_print(second, "the second formpad's request is held")
                second.type_text("x")
                second.wait_for_rows({STATUS_TOP: PRINT_MENU, 24: settings_row(second)},
                                     "the second's print menu: the first's job is not its own")
                proxy.held.set()
                second.wait_until(lambda: len(cups.job_ids(QUEUE, "not-completed")) == 2,
                                  "the late job waiting behind the first's", LATE_JOB_TIMEOUT)
                second.send_keys("Escape")
                wait_for_editor(second, SAMPLE, 1, 3, "the second's editor")
                second.send_keys("M-p")
                second.wait_for_rows(
                    {STATUS_TOP: PRINT_MENU, 24: SAMPLE_FORM_ON_LPT1 + "the abandoned form was cancelled"},
                    "the second formpad cancelling its own job")
                second.type_text("x")
                second.wait_for_rows({STATUS_TOP: PRINT_MENU, 24: settings_row(second)}, "told once")
            first.wait_until(lambda: job_state(cups, first_job) == "completed",
                             "the first formpad's job printing", JOB_TIMEOUT)
            assert [int(job.id) for job in cups.backend_log()] == [first_job], cups.describe()
            first.send_keys("Home")
            first.send_keys("End")
            first.wait_for_rows({24: ""}, "nothing told of a job that printed")
            quit_program(first, SAMPLE, 1)
            assert summary(first)[0] == "formpad: 1 form printed: 1 on LPT1 (cups:%s)" % QUEUE


def test_the_summary_accounts_for_every_form_of_the_run(binary):
    """A voided form printed twice, the same form not voided with an amount
    that is none, and another that its printer fails: the summary after Quit,
    and after SIGTERM alike, counts each printed form once, names the reprint,
    the failure and the amount, and totals only the form that is not void."""
    for ending in ("quit", "SIGTERM"):
        with Scheduler(queues=(QUEUE, FAILING_QUEUE)) as cups:
            cups.fail_backend(JAM, "abort-job", FAILING_QUEUE)
            ports = {"FORMPAD_LPT1": "cups:" + QUEUE, "FORMPAD_LPT2": "cups:" + FAILING_QUEUE}
            with cups_session(binary, cups.env, ports) as session:
                values = type_a_form(session)  # the sample's Void box is ticked
                for copy in ("first", "second"):
                    open_print_menu(session)
                    session.type_text("p")
                    wait_for_row_24(session, confirmation("Form 1"), "the %s copy" % copy)
                # Box 1 becomes "12a0.00", and the Void box is cleared.
                session.send_keys("PageUp")
                session.send_keys("PageUp")
                session.send_keys("PageUp")
                session.type_text(" ")
                session.send_keys("PageDown")
                session.send_keys("PageDown")
                session.type_text("12a")
                open_print_menu(session)
                session.type_text("p")
                wait_for_row_24(session, confirmation("Form 2"), "the form not void")
                session.type_text("7")
                failed_values = dict(values)
                failed_values[(1, 1)] = " "
                failed_values[(3, 1)] = "72a0.00".ljust(12)
                open_print_menu(session)
                select_printer(session, 1, 2)
                session.type_text("p")
                # The backend fails at once; on a loaded machine the program
                # may be back before the scheduler says so, and learns it later.
                failed_at_once = session.wait_until(
                    lambda: (session.lines()[STATUS_TOP - 1].startswith("Printer LPT2 error")
                             and "error") or (confirmation("Form 3", FAILING_QUEUE, 2).fullmatch(
                                 session.lines()[23].rstrip()) and "later"),
                    "the failing printer's error, or its confirmation") == "error"
                if failed_at_once:
                    session.type_text("x")
                    session.send_keys("Escape")
                if ending == "quit":
                    quit_program(session, failed_values, 3)
                    lines = summary(session)
                else:
                    session.wait_for_rows({STATUS_TOP: COMMAND_LINE}, "the editor")
                    os.kill(program_pid(session), signal.SIGTERM)
                    lines = summary(session, 128 + signal.SIGTERM)
                expected = [
                    re.escape("formpad: 2 forms printed: 2 on LPT1 (cups:%s)" % QUEUE),
                    r"formpad: form 1 \(Jane Q. Public\) printed 2 times: LPT1 cups:%s job \d+, "
                    r"LPT1 cups:%s job \d+" % (QUEUE, QUEUE),
                    r"formpad: form 3 \(Jane Q. Public\) not printed: LPT2 cups:%s( job \d+)?: %s"
                    % (FAILING_QUEUE, JAM),
                    r'formpad: form 2 \(Jane Q. Public\) box 1 "12a0.00" is not an amount; left '
                    r"out of the totals",
                    re.escape("formpad: transmittal: 1 form (1 voided form apart)"),
                    re.escape("formpad: withheld (box 4) 250.00; reported (boxes 1-3, 5-8) 0.00"),
                ]
                assert len(lines) == len(expected) and all(
                    re.fullmatch(pattern, line) for pattern, line in zip(expected, lines)), (
                    "%s: the summary is\n%s" % (ending, "\n".join(lines)))


TESTS = [
    test_a_slow_printer_holds_nobody_up_and_a_late_failure_is_reported,
    test_two_forms_given_up_on_that_both_print_are_two_reports,
    test_a_restart_of_the_scheduler_lends_no_earlier_job,
    test_two_formpads_on_one_queue_keep_to_their_own_jobs,
    test_the_summary_accounts_for_every_form_of_the_run,
]

if __name__ == "__main__":
    sys.exit(run_tests(TESTS))
