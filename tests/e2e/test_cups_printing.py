"""Printing to CUPS queues (FORMPAD_LPTn=cups:QUEUE) of a private scheduler,
as the user does it in an 80x25 terminal: each form, alignment pattern and
feed is one raw job that reaches the printer byte for byte; a stopped queue
or one that rejects jobs is a printer that is not ready; a queue that does
not exist is a printer error with the scheduler's reason below it, and the
typed form is kept for another port; a scheduler that cannot be reached, or
never answers, holds nothing up; libcups is mapped only once a queue is used.

The first test checks the private scheduler on its own, with the CUPS tools
alone, so that a fault of the harness does not pass for one of the program."""

import contextlib
import os
import pwd
import re
import socket
import sys
import tempfile
import threading
import time

from cups_scheduler import (QUEUE, Scheduler, apply_client_env, client_env, network_address,
                            unreachable_env)
from tmux_session import Session, Skipped, reverse_stretches, run_tests
from test_printing import (CRLF, FEED_MENU, FEED_MENU_STRETCHES, FORM_LENGTH, PAGE_FEED, PRINT_MENU,
                           PRINT_MENU_STRETCHES, SAMPLE, STALL_TIMEOUT, data_screen,
                           first_difference, form_bytes, open_print_menu, pattern_bytes, ports_row,
                           fit_row, printer_message, select_printer, settings_row, type_a_form,
                           wait_for_editor,
                           wait_for_status)
from test_start_screen import (COMMAND_LINE, COMMAND_STRETCHES, DATA_TOP, FIELD_COLUMN, STATUS_TOP,
                               assert_reversed,
                               expect_after_quit, expect_quit_question, field_row, heading,
                               start_and_wait, wait_for_cursor)

FORM_TITLE = "formpad form"
# How a report of a job names the sample form on LPT1.
SAMPLE_FORM_ON_LPT1 = "Form 1 (sample data by ov...) on LPT1: "
PATTERN_TITLE = "formpad alignment pattern"
FEED_TITLE = "formpad feed"
RAW = "application/vnd.cups-raw"
SECOND_QUEUE = "formpadsecond"

NOT_READY = printer_message("Printer LPT1 not ready")
PRINTER_ERROR = re.compile(r"(Printer LPT(\d) error \d+) -- Any key")
# What the scheduler says of a queue it does not know, in its words or
# libcups's.
NO_SUCH_QUEUE_REASON = re.compile(r"does not exist|not found", re.IGNORECASE)


def cups_session(binary, client_env, ports):
    """A session whose CUPS client talks only to the given scheduler, with
    the ports ({"FORMPAD_LPT1": "cups:..."}) set."""
    session = Session(binary)
    apply_client_env(session.env, client_env)
    session.env.update(ports)
    return session


def check_queue(session, cups, queue, titles, expected):
    """Waits until the queue has completed one job per title, then checks
    that it has no other job, that its printer was sent exactly those jobs, in
    that order, as raw bytes, and that together they are the expected bytes."""
    try:
        cups.wait_for_completed(len(titles), queue)
    except AssertionError as error:
        raise AssertionError("%s\n%s" % (error, session.describe())) from None
    jobs = cups.job_ids(queue, "all")
    assert len(jobs) == len(titles), "%s holds jobs %r, expected %d\n%s" % (
        queue, jobs, len(titles), cups.describe(queue))
    log = cups.backend_log(queue)
    assert [job.title for job in log] == titles, "%s printed %r, expected titles %r" % (
        queue, log, titles)
    assert all(job.format == RAW for job in log), "%s got %r, not all %s" % (queue, log, RAW)
    shown = cups.jobs_file(queue)
    assert shown == expected, "%s printed the wrong bytes: %s" % (
        queue, first_difference(shown, expected))


def assert_no_job(cups, queue, what):
    jobs = cups.job_ids(queue, "all")
    assert jobs == [] and cups.jobs_file(queue) == b"", "%s: %s got jobs %r\n%s" % (
        what, queue, jobs, cups.describe(queue))


def wait_for_not_ready(session, reason, what, timeout=STALL_TIMEOUT):
    """"Printer LPT1 not ready -- Any key" with "Any key" reversed, and on row
    24 a reason the pattern matches whole."""
    pattern = re.compile(reason)

    def shown():
        screen = session.lines()
        return (screen[STATUS_TOP - 1].rstrip() == NOT_READY[0]
                and pattern.fullmatch(screen[23].rstrip()))
    session.wait_until(shown, "not ready with the reason %r (%s)" % (reason, what), timeout)
    stretches = reverse_stretches(session.cells()[STATUS_TOP - 1])
    assert stretches == NOT_READY[1], "%s: reverse video on row %d is %r\n%s" % (
        what, STATUS_TOP, stretches, session.describe())


def wait_for_printer_error(session, number, what, timeout=STALL_TIMEOUT):
    """The error of LPTn on row 23, "Any key" reversed, and the reason on
    row 24; returns the reason."""
    def shown():
        screen = session.lines()
        error = PRINTER_ERROR.fullmatch(screen[STATUS_TOP - 1].rstrip())
        return error and screen[23].strip() and error
    error = session.wait_until(shown, "the error of LPT%d with its reason (%s)" % (number, what),
                               timeout)
    assert error.group(2) == str(number), "%s: the error names the wrong port\n%s" % (
        what, session.describe())
    stretches = reverse_stretches(session.cells()[STATUS_TOP - 1])
    assert stretches == [(len(error.group(1)) + 5, "Any key")], (
        "%s: reverse video on row %d is %r\n%s" % (what, STATUS_TOP, stretches, session.describe()))
    return session.lines()[23].strip()


def confirmation(label, queue=QUEUE, port=1, verb="printed"):
    """Row 24 after a job a queue took: printed (a feed: sent), or with the
    scheduler while its end is not known yet (a loaded machine may take
    longer than the moment the program waits)."""
    where = r"LPT%d, cups:%s job \d+" % (port, re.escape(queue))
    return re.compile(r"%s (%s: %s|is with the scheduler: %s; its end will be told)"
                      % (re.escape(label), verb, where, where))


def wait_for_row_24(session, pattern, what):
    """Row 24 matching the pattern whole; returns the row."""
    def shown():
        row = session.lines()[23].rstrip()
        return pattern.fullmatch(row) and row
    return session.wait_until(shown, "row 24 matching %r (%s)" % (pattern.pattern, what))


def wait_for_editor_after_job(session, values, screen, field, what, label, queue=QUEUE, port=1):
    """The editor as wait_for_editor has it, with the job's confirmation on
    row 24."""
    rows = data_screen(values, screen, COMMAND_LINE, editing=field)
    del rows[24]
    session.wait_for_rows(rows, what)
    wait_for_row_24(session, confirmation(label, queue, port), what)
    wait_for_cursor(session, (FIELD_COLUMN, field_row(field)), what)
    assert_reversed(session, {DATA_TOP: [(FIELD_COLUMN, heading(screen))],
                              STATUS_TOP: COMMAND_STRETCHES}, what)


# --- tests ----------------------------------------------------------------------


def test_the_private_scheduler_prints_raw_jobs_byte_for_byte(binary):
    """The harness alone, over its domain socket and over a localhost port:
    lp -o raw reaches the backend's file unchanged as one job with its title;
    a disabled queue holds a job until it is enabled; a rejecting queue
    refuses one; the scheduler and its directory are gone at the end. A
    client pointed at a missing socket finds no scheduler, not the system's."""
    del binary  # the program is not involved
    document = bytes(range(256)) + form_bytes(SAMPLE, 4) + b"\x1a\x00"
    for tcp in (False, True):
        with Scheduler(queues=(QUEUE, SECOND_QUEUE), tcp=tcp) as cups:
            what = "the scheduler at %s" % cups.server
            source = os.path.join(cups.root, "document")
            with open(source, "wb") as out:
                out.write(document)
            cups.submit(source, title="every byte")
            check_queue_alone(cups, ["every byte"], document, what)
            cups.disable()
            held = cups.submit(source)
            assert cups.job_ids(which="not-completed") == [held], cups.describe()
            assert cups.jobs_file() == document, "%s: a disabled queue printed" % what
            cups.enable()
            check_queue_alone(cups, ["every byte", "document"], document * 2, what)
            cups.reject()
            try:
                cups.submit(source)
            except RuntimeError as refusal:
                assert "not accepting jobs" in str(refusal), refusal
            else:
                raise AssertionError("%s: a rejecting queue took a job" % what)
            cups.accept()
            assert cups.backend_log(SECOND_QUEUE) == [], "%s: the second queue printed" % what
            process, root = cups.process, cups.root
        assert process.poll() is not None, "%s is still running" % what
        assert not os.path.exists(root), "%s left %s behind" % (what, root)
    with Scheduler(queues=()) as cups, tempfile.TemporaryDirectory() as elsewhere:
        assert cups.run("lpstat", "-r").stdout == "scheduler is running\n"
        cups.env = unreachable_env(elsewhere)
        assert cups.run("lpstat", "-r").stdout == "scheduler is not running\n"


def check_queue_alone(cups, titles, expected, what):
    cups.wait_for_completed(len(titles))
    log = cups.backend_log()
    assert [job.title for job in log] == titles and all(job.format == RAW for job in log), (
        "%s: the backend got %r" % (what, log))
    assert cups.jobs_file() == expected, "%s: %s" % (what, first_difference(cups.jobs_file(),
                                                                            expected))


def test_each_form_is_one_raw_job_on_its_queue(binary):
    """A named queue, and the default destination for an empty name; the
    other queue gets nothing, and the working directory stays empty."""
    cases = [("cups:" + QUEUE, QUEUE, SECOND_QUEUE), ("cups:", SECOND_QUEUE, QUEUE)]
    form = form_bytes(SAMPLE, 4)
    for port, queue, other in cases:
        with Scheduler(queues=(QUEUE, SECOND_QUEUE)) as cups:
            cups.set_default(SECOND_QUEUE)
            with cups_session(binary, cups.env, {"FORMPAD_LPT1": port}) as session:
                start_and_wait(session)
                for copies in (1, 2):
                    open_print_menu(session)
                    session.type_text("P" if copies == 1 else "p")
                    wait_for_editor_after_job(session, SAMPLE, 1, 3,
                                              "the editor after print %d to %s" % (copies, port),
                                              "Form 1", queue)
                    check_queue(session, cups, queue, [FORM_TITLE] * copies, form * copies)
                assert_no_job(cups, other, "printing to %s" % port)
                assert os.listdir(session.work_dir) == [], os.listdir(session.work_dir)


def test_a_queue_named_beyond_ascii_prints(binary):
    """lpadmin takes a queue name such as Büro, and so does cups:."""
    with Scheduler(queues=("B\u00fcro",)) as cups:
        with cups_session(binary, cups.env, {"FORMPAD_LPT1": "cups:B\u00fcro"}) as session:
            start_and_wait(session)
            open_print_menu(session)
            session.type_text("p")
            wait_for_editor_after_job(session, SAMPLE, 1, 3, "the editor after printing to Büro",
                                      "Form 1", "B\u00fcro")
            check_queue(session, cups, "B\u00fcro", [FORM_TITLE], form_bytes(SAMPLE, 4))


def test_a_scheduler_that_wants_each_request_proven_takes_the_form(binary):
    """A site's policy may want every request proven. The scheduler answers
    the program's first request with 401, as it answers lp's; the program
    proves who it is as libcups does, by its credentials over the socket
    (never a password), and the form prints."""
    with Scheduler(proven=True) as cups:
        with cups_session(binary, cups.env, {"FORMPAD_LPT1": "cups:" + QUEUE}) as session:
            start_and_wait(session)
            open_print_menu(session)
            session.type_text("p")
            wait_for_editor_after_job(session, SAMPLE, 1, 3,
                                      "the editor after printing to a queue that wants proof",
                                      "Form 1")
            check_queue(session, cups, QUEUE, [FORM_TITLE], form_bytes(SAMPLE, 4))
        posts = [(user, status) for user, line, status in cups.requests()
                 if line == "POST /printers/%s HTTP/1.1" % QUEUE]
        user = pwd.getpwuid(os.getuid()).pw_name
        assert posts == [("-", 401), (user, 200)], (
            "the Print-Job was not refused once and then taken from %s: %r" % (user, posts))


def test_a_remote_scheduler_that_takes_only_tls_takes_the_form(binary):
    """A scheduler on another host may take requests only over TLS. It
    answers the program's plain requests with 426, Upgrade Required, as it
    answers lp's; the program takes each connection to TLS, as libcups does,
    and the form prints."""
    if network_address() is None:
        raise Skipped("this machine has no network address for a remote scheduler")
    with Scheduler(remote=True) as cups:
        upgraded = cups.encrypted_connections()
        with cups_session(binary, cups.env, {"FORMPAD_LPT1": "cups:" + QUEUE}) as session:
            start_and_wait(session)
            open_print_menu(session)
            session.type_text("p")
            wait_for_editor_after_job(session, SAMPLE, 1, 3,
                                      "the editor after printing over TLS", "Form 1")
            check_queue(session, cups, QUEUE, [FORM_TITLE], form_bytes(SAMPLE, 4))
        assert cups.encrypted_connections() > upgraded, (
            "the program's requests were never taken to TLS\n%s" % cups.log_tail())


def test_alignment_pattern_and_feeds_are_one_job_each(binary):
    with Scheduler() as cups:
        with cups_session(binary, cups.env, {"FORMPAD_LPT1": "cups:" + QUEUE}) as session:
            start_and_wait(session)
            open_print_menu(session)
            session.type_text("a")
            titles, expected = [PATTERN_TITLE], pattern_bytes(4)
            check_queue(session, cups, QUEUE, titles, expected)
            session.wait_for_rows({STATUS_TOP: PRINT_MENU}, "the print menu after A")
            wait_for_row_24(session, confirmation("Pattern"), "the print menu after A")
            for feed_key, feed in (("f", CRLF * FORM_LENGTH), ("p", PAGE_FEED)):
                session.type_text("f")
                wait_for_status(session, FEED_MENU, FEED_MENU_STRETCHES, "the feed menu")
                session.type_text(feed_key)
                session.wait_for_rows({STATUS_TOP: PRINT_MENU}, "the print menu after feed " + feed_key)
                wait_for_row_24(session, confirmation("Feed", verb="sent"),
                                "the print menu after feed " + feed_key)
                titles, expected = titles + [FEED_TITLE], expected + feed
                check_queue(session, cups, QUEUE, titles, expected)
            session.send_keys("Escape")
            wait_for_editor(session, SAMPLE, 1, 3, "the editor after the feeds")


def test_stopped_or_rejecting_queue_is_not_ready(binary):
    """No job is made while the queue cannot print; once it can, the next
    print goes through. Row 24 gives the reason cupsdisable or cupsreject was
    given, if any (CUPS's own "Paused" is none), and the command that takes
    the queue up again."""
    enable = "the queue is stopped: cupsenable %s starts it" % QUEUE
    accept = "the queue is not accepting jobs: cupsaccept %s" % QUEUE
    cases = [("disabled", "disable", "enable", None, enable),
             ("disabled with a reason", "disable", "enable", "out of forms",
              "out of forms; " + enable),
             ("rejecting jobs", "reject", "accept", None, accept),
             ("rejecting jobs with a reason", "reject", "accept", "closed today",
              "closed today; " + accept)]
    for what, stop, restart, given, reason in cases:
        with Scheduler() as cups:
            with cups_session(binary, cups.env, {"FORMPAD_LPT1": "cups:" + QUEUE}) as session:
                start_and_wait(session)
                getattr(cups, stop)(reason=given)
                open_print_menu(session)
                for key in ("p", "a"):
                    session.expect_bell(lambda: session.type_text(key), "%s on a queue %s"
                                        % (key, what))
                    wait_for_not_ready(session, re.escape(fit_row(reason)),
                                   "%s on a queue %s" % (key, what))
                    session.type_text("x")
                    wait_for_status(session, PRINT_MENU, PRINT_MENU_STRETCHES,
                                    "the print menu after the message")
                    assert_no_job(cups, QUEUE, "%s on a queue %s" % (key, what))
                getattr(cups, restart)()
                session.type_text("p")
                wait_for_editor_after_job(session, SAMPLE, 1, 3,
                                          "the editor after printing once %s ends" % what, "Form 1")
                check_queue(session, cups, QUEUE, [FORM_TITLE], form_bytes(SAMPLE, 4))


def test_missing_queue_shows_its_reason_and_keeps_the_form(binary):
    ports = {"FORMPAD_LPT1": "cups:" + QUEUE, "FORMPAD_LPT2": "cups:nosuchqueue"}
    with Scheduler() as cups:
        with cups_session(binary, cups.env, ports) as session:
            values = type_a_form(session)
            open_print_menu(session)
            session.type_text("s")
            wait_for_status(session, "Printer number (1 .. 3): [1]", [], "the printer prompt",
                            below=ports_row(session))
            session.expect_bell(lambda: session.type_text("2"), "selecting a missing queue")
            reason = wait_for_printer_error(session, 2, "a missing queue")
            assert NO_SUCH_QUEUE_REASON.search(reason), (
                "the reason %r names no missing queue\n%s" % (reason, session.describe()))
            session.type_text("x")
            # The reason goes with the message (row 24 has the menu's
            # settings again, the port chosen all the same).
            session.printer = 2
            wait_for_status(session, PRINT_MENU, PRINT_MENU_STRETCHES,
                            "the print menu after the error")
            session.send_keys("Escape")
            wait_for_editor(session, values, 3, 9, "the editor after the missing queue")
            assert_no_job(cups, QUEUE, "selecting a missing queue")
            open_print_menu(session)
            select_printer(session, 2, 1)
            session.type_text("p")
            wait_for_editor_after_job(session, values, 3, 9, "the editor after printing on LPT1",
                                      "Form 1")
            check_queue(session, cups, QUEUE, [FORM_TITLE], form_bytes(values, 4))


# How long a request let through may take to become a job on a loaded machine.
LATE_JOB_TIMEOUT = 15.0


class SwallowingProxy:
    """A socket in front of the scheduler that passes every request on and
    every answer back, but for a request carrying a job (a POST to
    /printers/...): that one reaches the scheduler whole, and its answer is
    swallowed, so the client waits for an answer that never comes. While
    held is clear, the job's request waits in the proxy, as in a scheduler
    stopped before it read it."""

    def __init__(self, target, path):
        self.target = target
        self.path = path
        self.swallowed = 0
        self.held = threading.Event()
        self.held.set()
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.listener.bind(path)
        self.listener.listen(16)
        threading.Thread(target=self.serve, daemon=True).start()

    def close(self):
        self.listener.close()

    def serve(self):
        while True:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            threading.Thread(target=self.connect, args=(client,), daemon=True).start()

    @staticmethod
    def pump(source, sink):
        try:
            while True:
                chunk = source.recv(65536)
                if not chunk:
                    break
                if sink is not None:
                    sink.sendall(chunk)
        except OSError:
            pass
        if sink is not None:
            try:
                sink.shutdown(socket.SHUT_WR)
            except OSError:
                pass

    def connect(self, client):
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = client.recv(65536)
            if not chunk:
                break
            head += chunk
        swallow = head.startswith(b"POST /printers/")
        if swallow:
            self.swallowed += 1
            self.held.wait()
        # Connected only now, so a held request reaches the scheduler on a
        # fresh connection, as one sent late would; a scheduler already gone
        # (the test over) closes the client's connection.
        upstream = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            upstream.connect(self.target)
        except OSError:
            client.close()
            return
        upstream.sendall(head)
        threading.Thread(target=self.pump, args=(client, upstream), daemon=True).start()
        self.pump(upstream, None if swallow else client)


@contextlib.contextmanager
def session_behind_proxy(binary, cups, elsewhere, held=False):
    """The program on LPT1 cups:QUEUE, talking to the scheduler through a
    SwallowingProxy whose socket is in elsewhere; with held, the proxy holds
    a job's request until the test sets proxy.held. Yields (proxy, session)."""
    proxy = SwallowingProxy(cups.socket_path, os.path.join(elsewhere, "proxy.sock"))
    if held:
        proxy.held.clear()
    try:
        client = client_env(elsewhere, proxy.path)
        with cups_session(binary, client, {"FORMPAD_LPT1": "cups:" + QUEUE}) as session:
            yield proxy, session
    finally:
        proxy.close()


def abandon_a_print(session, why):
    """P from the start screen, the notice while the scheduler keeps the job
    unanswered, Esc: the printer error's reason."""
    start_and_wait(session)
    open_print_menu(session)
    session.type_text("p")
    session.wait_for_rows({24: "Printing on LPT1 -- Esc abandons"}, "the notice while " + why)
    session.send_keys("Escape")
    return wait_for_printer_error(session, 1, "the job abandoned")


def test_a_job_abandoned_unanswered_is_told_of(binary):
    """The scheduler takes the job and its answer never comes: Esc gives up
    on it with a reason that says it may still print; it does, and the print
    menu says so before the operator can print it again."""
    with Scheduler() as cups, tempfile.TemporaryDirectory() as elsewhere:
        with session_behind_proxy(binary, cups, elsewhere) as (proxy, session):
            reason = abandon_a_print(session, "the answer does not come")
            assert reason == ("abandoned: no answer from the scheduler; the form may "
                              "still print"), (reason, session.describe())
            assert proxy.swallowed == 1, proxy.swallowed
            check_queue_alone(cups, [FORM_TITLE], form_bytes(SAMPLE, 4),
                              "the abandoned job")
            session.type_text("x")
            session.wait_for_rows({STATUS_TOP: PRINT_MENU,
                                   24: SAMPLE_FORM_ON_LPT1 + "the abandoned form was printed after all"},
                                  "the print menu telling of the abandoned job")
            session.type_text("x")  # a key the menu does not take
            session.wait_for_rows({STATUS_TOP: PRINT_MENU, 24: settings_row(session)},
                                  "the print menu after the note's key")
            session.send_keys("Escape")
            wait_for_editor(session, SAMPLE, 1, 3, "the editor after the abandoned job")
            open_print_menu(session)
            assert session.lines()[23].strip() == settings_row(session), (
                "told twice\n" + session.describe())
            assert cups.titles() == [FORM_TITLE], cups.describe()


def test_an_abandoned_job_that_still_waits_is_cancelled(binary):
    """The job's request reaches the scheduler only after Esc gave up on it,
    and waits there on a stopped queue: the print menu cancels it and says
    so, and nothing prints once the queue is started again."""
    with Scheduler() as cups, tempfile.TemporaryDirectory() as elsewhere:
        with session_behind_proxy(binary, cups, elsewhere, held=True) as (proxy, session):
            abandon_a_print(session, "the request is held")
            cups.disable()
            proxy.held.set()
            session.wait_until(lambda: cups.job_ids(QUEUE, "not-completed"),
                               "the late job waiting on the stopped queue", LATE_JOB_TIMEOUT)
            session.type_text("x")
            session.wait_for_rows({STATUS_TOP: PRINT_MENU,
                                   24: SAMPLE_FORM_ON_LPT1 + "the abandoned form was cancelled"},
                                  "the print menu telling of the cancelled job")
            assert cups.job_ids(QUEUE, "not-completed") == [], cups.describe()
            cups.enable()
            time.sleep(1)
            assert cups.backend_log() == [] and cups.jobs_file() == b"", cups.describe()


def abandon_again(session, why):
    """P in the print menu once more, the notice, Esc, and the error's key:
    the print menu again, with nothing told of the jobs given up on."""
    session.type_text("p")
    session.wait_for_rows({24: "Printing on LPT1 -- Esc abandons"}, "the notice while " + why)
    session.send_keys("Escape")
    wait_for_printer_error(session, 1, "the job abandoned again")
    session.type_text("x")
    session.wait_for_rows({STATUS_TOP: PRINT_MENU, 24: settings_row(session)}, "the print menu after " + why)


def test_abandoned_jobs_are_known_by_their_own_identity(binary):
    """Two forms given up on in a row while their requests are held, beside
    a job of the same title and user that another program printed: nothing
    is told while the requests are held (the other job is not theirs), the
    requests reach the stopped queue after the menu has looked, and the next
    look cancels each of the two, told once each; nothing prints of them."""
    with Scheduler() as cups, tempfile.TemporaryDirectory() as elsewhere:
        other = os.path.join(elsewhere, "other")
        with open(other, "wb") as out:
            out.write(b"not the program's form\r\n")
        cups.submit(other, title=FORM_TITLE)
        cups.wait_for_completed(1)
        with session_behind_proxy(binary, cups, elsewhere, held=True) as (proxy, session):
            abandon_a_print(session, "the first request is held")
            session.type_text("x")
            session.wait_for_rows({STATUS_TOP: PRINT_MENU, 24: settings_row(session)},
                                  "the print menu, nothing taken for the first form")
            abandon_again(session, "the second request is held")
            cups.disable()
            proxy.held.set()
            session.wait_until(lambda: len(cups.job_ids(QUEUE, "not-completed")) == 2,
                               "both late jobs waiting on the stopped queue", LATE_JOB_TIMEOUT)
            session.send_keys("Escape")
            wait_for_editor(session, SAMPLE, 1, 3, "the editor after the abandoned forms")
            session.send_keys("M-p")
            # The same form twice, each job told at a key wait of its own.
            for told in ("the first", "the second"):
                session.wait_for_rows(
                    {STATUS_TOP: PRINT_MENU, 24: SAMPLE_FORM_ON_LPT1 + "the abandoned form was cancelled"},
                    "the print menu telling of %s job" % told)
                session.type_text("x")  # a key the menu does not take
            session.wait_for_rows({STATUS_TOP: PRINT_MENU, 24: settings_row(session)}, "each told once")
            assert cups.job_ids(QUEUE, "not-completed") == [], cups.describe()
            cups.enable()
            time.sleep(1)
            assert cups.titles() == [FORM_TITLE], cups.describe()
            assert cups.jobs_file() == b"not the program's form\r\n", cups.describe()


def test_a_queue_deleted_while_selected_is_named(binary):
    """lpadmin -x while the program runs: the port is not ready, and row 24
    names the queue and the scheduler that no longer has it. Made again, the
    queue takes the next print, with no new start."""
    with Scheduler() as cups:
        with cups_session(binary, cups.env, {"FORMPAD_LPT1": "cups:" + QUEUE}) as session:
            start_and_wait(session)
            cups.run("lpadmin", "-h", cups.server, "-x", QUEUE)
            open_print_menu(session)
            session.type_text("p")
            wait_for_not_ready(session, re.escape(fit_row("no queue %s at %s" % (QUEUE, cups.server))),
                               "printing to a deleted queue")
            session.type_text("x")
            wait_for_status(session, PRINT_MENU, PRINT_MENU_STRETCHES,
                            "the print menu after the message")
            cups.add_queue(QUEUE)
            session.type_text("p")
            wait_for_editor_after_job(session, SAMPLE, 1, 3, "the editor after printing to the "
                                      "queue made again", "Form 1")
            check_queue(session, cups, QUEUE, [FORM_TITLE], form_bytes(SAMPLE, 4))


def silent_scheduler(path):
    """A socket that takes connections into its backlog and never answers."""
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    listener.bind(path)
    listener.listen(64)
    return listener


def test_unreachable_scheduler_is_a_printer_not_ready(binary):
    """No scheduler at the socket's path, and one that never answers: the
    program starts, the port is not ready, and it quits normally."""
    for what, listening in (("no scheduler", False), ("a scheduler that never answers", True)):
        # The reason names the scheduler, then the system's words.
        reason = ("cannot reach the CUPS scheduler at %s: " if not listening
                  else "the CUPS scheduler at %s did not answer")
        session = Session(binary)
        client = unreachable_env(session.root)
        apply_client_env(session.env, client)
        session.env["FORMPAD_LPT1"] = "cups:" + QUEUE
        listener = silent_scheduler(client["CUPS_SERVER"]) if listening else None
        try:
            with session:
                session.wait_until(lambda: session.lines()[STATUS_TOP - 1].rstrip() == COMMAND_LINE,
                                   "the start with %s" % what, STALL_TIMEOUT)
                start_and_wait(session)
                open_print_menu(session)
                session.type_text("p")
                # The socket's path, cut in its middle where the row is short.
                before, after = reason.split("%s")
                wait_for_not_ready(session, re.escape(before) + r"/\S+" + re.escape(after) + ".+",
                                   "printing with %s" % what)
                session.type_text("x")
                wait_for_status(session, PRINT_MENU, PRINT_MENU_STRETCHES,
                                "the print menu after the message")
                session.send_keys("Escape")
                wait_for_editor(session, SAMPLE, 1, 3, "the editor with %s" % what)
                session.send_keys("M-q")
                expect_quit_question(session, "Alt-Q with %s" % what)
                session.type_text("y")
                expect_after_quit(session)
                assert os.listdir(session.work_dir) == [], os.listdir(session.work_dir)
        finally:
            if listener is not None:
                listener.close()


def program_pid(session):
    """The program: the child of the pane's shell."""
    shell = session.pane_format("#{pane_pid}")
    for entry in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/stat" % entry) as stat:
                if stat.read().rsplit(")", 1)[1].split()[1] == shell:
                    return int(entry)
        except (OSError, IndexError):
            continue  # a process that ended meanwhile
    raise AssertionError("no program runs under the pane's shell\n" + session.describe())


def libcups_mapped(session):
    """Whether the program has libcups mapped."""
    with open("/proc/%d/maps" % program_pid(session)) as maps:
        return any(os.path.basename(line.split()[-1]).startswith("libcups.so")
                   for line in maps if "/" in line)


def test_libcups_is_loaded_only_once_a_cups_port_is_used(binary):
    """The program does not link libcups: a print to a file leaves it
    unmapped, though LPT2 is a queue; selecting LPT2 loads it, and the queue
    prints. A queue on LPT1 loads it at the start, with the port's check."""
    with Scheduler() as cups:
        ports = {"FORMPAD_LPT1": "forms.prn", "FORMPAD_LPT2": "cups:" + QUEUE}
        with cups_session(binary, cups.env, ports) as session:
            start_and_wait(session)
            open_print_menu(session)
            session.type_text("p")
            wait_for_editor(session, SAMPLE, 1, 3, "the editor after printing to a file",
                            note="Form 1 printed: LPT1, forms.prn")
            assert os.path.getsize(os.path.join(session.work_dir, "forms.prn")) > 0
            assert not libcups_mapped(session), "libcups mapped while no queue was used"
            open_print_menu(session)
            select_printer(session, 1, 2)
            assert libcups_mapped(session), "libcups not mapped once a queue was selected"
            session.type_text("p")
            wait_for_editor_after_job(session, SAMPLE, 1, 3, "the editor after printing to the queue",
                                      "Form 1", port=2)
            check_queue(session, cups, QUEUE, [FORM_TITLE], form_bytes(SAMPLE, 4))
        with cups_session(binary, cups.env, {"FORMPAD_LPT1": "cups:" + QUEUE}) as session:
            start_and_wait(session)
            assert libcups_mapped(session), "libcups not mapped at the start with a queue on LPT1"


def test_a_job_its_backend_fails_is_a_printer_error(binary):
    """A backend that fails at once, under abort-job, stop-printer and retry-job:
    the print is a printer error with the backend's words, the form is kept,
    and nothing prints once the queue is mended and started again."""
    for policy in ("abort-job", "stop-printer", "retry-job"):
        with Scheduler() as cups:
            with cups_session(binary, cups.env, {"FORMPAD_LPT1": "cups:" + QUEUE}) as session:
                values = type_a_form(session)
                cups.fail_backend("paper jam at the tractor", policy)
                open_print_menu(session)
                session.expect_bell(lambda: session.type_text("p"), "printing under " + policy)
                reason = wait_for_printer_error(session, 1, "a backend failing under " + policy)
                # A queue the backend stopped is to be started again.
                wanted = "paper jam at the tractor" + (
                    "; cupsenable %s starts the queue" % QUEUE if policy == "stop-printer" else "")
                assert reason == wanted, (
                    "%s: the reason is %r\n%s" % (policy, reason, session.describe()))
                assert session.lines()[STATUS_TOP - 1].startswith("Printer LPT1 error 162"), (
                    session.describe())
                session.type_text("x")
                wait_for_status(session, PRINT_MENU, PRINT_MENU_STRETCHES,
                                "the print menu after the error under " + policy)
                cups.mend_backend()
                cups.enable()
                assert cups.job_ids(QUEUE, "not-completed") == [], (
                    "%s: a failed job is still waiting to print\n%s" % (policy, cups.describe()))
                session.type_text("p")
                wait_for_editor_after_job(session, values, 3, 9, "the editor once the queue is mended",
                                          "Form 1")
                check_queue_alone(cups, [FORM_TITLE], form_bytes(values, 4),
                                  "printing once the queue is mended (%s)" % policy)


TESTS = [
    test_the_private_scheduler_prints_raw_jobs_byte_for_byte,
    test_each_form_is_one_raw_job_on_its_queue,
    test_a_queue_named_beyond_ascii_prints,
    test_a_scheduler_that_wants_each_request_proven_takes_the_form,
    test_a_remote_scheduler_that_takes_only_tls_takes_the_form,
    test_alignment_pattern_and_feeds_are_one_job_each,
    test_stopped_or_rejecting_queue_is_not_ready,
    test_missing_queue_shows_its_reason_and_keeps_the_form,
    test_unreachable_scheduler_is_a_printer_not_ready,
    test_a_job_its_backend_fails_is_a_printer_error,
    test_a_job_abandoned_unanswered_is_told_of,
    test_a_queue_deleted_while_selected_is_named,
    test_an_abandoned_job_that_still_waits_is_cancelled,
    test_abandoned_jobs_are_known_by_their_own_identity,
    test_libcups_is_loaded_only_once_a_cups_port_is_used,
]

if __name__ == "__main__":
    sys.exit(run_tests(TESTS))
