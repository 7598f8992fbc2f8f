"""A CUPS scheduler of the test's own: a cupsd started from a configuration in
a temporary directory, listening on a domain socket there (and, when asked,
on a free localhost port), with raw queues that end in a tiny test backend.

The backend appends each job's bytes to a file and records the job's title
and document format, because CUPS file: devices write nothing for raw queues.
Nothing here reads or changes the system's cupsd, its configuration or its
spool; a client given `env` talks only to this scheduler.

    with Scheduler() as cups:
        cups.apply(session.env)          # CUPS_SERVER and the rest
        ...
        cups.wait_for_completed(1)
        assert cups.jobs_file() == expected

Runs as root (the backend then runs as root too) or as any other user (the
scheduler and the backend run as that user). Standard library only.
"""

import collections
import ctypes
import os
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import urllib.parse

QUEUE = "formpadtest"
BACKEND = "formpadtest"

# Bounds that turn a hang into a failure; a healthy scheduler starts in a
# fraction of a second and finishes a raw job well within one.
START_TIMEOUT = 30.0
JOB_TIMEOUT = 30.0
STOP_TIMEOUT = 10.0
TOOL_TIMEOUT = 30.0
POLL_INTERVAL = 0.05

# The programs the harness runs, and the Debian package of each, for the
# message when one is missing (scripts/install-deps.sh --test installs them).
TOOLS = {
    "cupsd": "cups-daemon",
    "lpadmin": "cups-client",
    "lp": "cups-client",
    "lpstat": "cups-client",
    "cupsenable": "cups-client",
    "cupsdisable": "cups-client",
    "cupsaccept": "cups-client",
    "cupsreject": "cups-client",
    "lpoptions": "cups-client",
}
# What a queue with a driver needs besides: the PDF driver and its filters,
# and the tool that reads the pages back.
DRIVER_TOOLS = {
    "pdftotext": "poppler-utils",
    "pdftoppm": "poppler-utils",
}
GENERIC_PDF_PPD = "/usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd"
GENERIC_PDF_PACKAGE = "cups-filters"
# The administration tools live in sbin, which a user's PATH often lacks.
TOOL_PATH = os.pathsep.join([os.environ.get("PATH", ""), "/usr/sbin", "/sbin"])

# The client settings a user's environment could steer a client with.
CLIENT_VARIABLES = ("PRINTER", "LPDEST", "CUPS_SERVER", "CUPS_SERVERROOT", "CUPS_STATEDIR",
                    "CUPS_DATADIR", "CUPS_ENCRYPTION", "CUPS_USER", "CUPS_GSSSERVICENAME",
                    "IPP_PORT")

# With no arguments a CUPS backend lists its devices; with a job it gets the
# job id, user, title, copies and options, and the document as argv[6] or on
# stdin. The bytes go first and the log line last, so a job in the log is a
# job whose bytes are all in the file; each job is also kept in a file of its
# own, job-ID, as a queue with a driver sends each one as a document apart.
# A file "delay" holds the seconds the printer takes before it starts a job.
BACKEND_SCRIPT = r"""#!/bin/sh
if [ $# -eq 0 ]; then
  echo 'direct %(backend)s "Unknown" "formpad test printer"'
  exit 0
fi
dir=${DEVICE_URI#%(backend)s:}
if [ -f "$dir/delay" ]; then sleep "$(cat -- "$dir/delay")"; fi
if [ -f "$dir/fail" ]; then
  printf 'ERROR: %%s\n' "$(cat -- "$dir/fail")" >&2
  exit 1
fi
if [ $# -ge 6 ]; then cat -- "$6"; else cat; fi > "$dir/job-$1.part" || exit 1
cat -- "$dir/job-$1.part" >> "$dir/jobs" && mv -- "$dir/job-$1.part" "$dir/job-$1" || exit 1
printf '%%s\t%%s\t%%s\t%%s\n' "$1" "$3" "$CONTENT_TYPE" "$(id -un)" >> "$dir/log" || exit 1
exit 0
""" % {"backend": BACKEND}

# One line of the backend's log: what the scheduler handed it for one job.
Job = collections.namedtuple("Job", "id title format user")

PR_SET_PDEATHSIG = 1


def find_tool(name):
    path = shutil.which(name, path=TOOL_PATH)
    if path is None:
        package = TOOLS.get(name) or DRIVER_TOOLS[name]
        raise RuntimeError("%s is not installed; the CUPS tests need the Debian package %s "
                           "(scripts/install-deps.sh --test installs it)" % (name, package))
    return path


def server_bin():
    """The directory of the installed scheduler's helpers and filters."""
    for candidate in ("/usr/lib/cups", "/usr/libexec/cups"):
        if os.path.isfile(os.path.join(candidate, "daemon", "cups-exec")):
            return candidate
    raise RuntimeError("no CUPS helper directory (/usr/lib/cups/daemon/cups-exec) was found; "
                       "the CUPS tests need the Debian package cups-daemon")


def end_with_parent():
    """In the scheduler's child before exec: a test runner that is killed
    outright takes its scheduler with it instead of leaving it running."""
    try:
        ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, int(signal.SIGTERM))
    except (OSError, AttributeError, ctypes.ArgumentError):
        pass


def free_local_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def network_address():
    """This machine's own IPv4 address on its network, not a loopback one,
    or None where it has none (no route out)."""
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as probe:
        try:
            probe.connect(("192.0.2.1", 9))  # a datagram socket sends nothing on connect
        except OSError:
            return None
        address = probe.getsockname()[0]
    return None if address.startswith("127.") else address


def write_file(path, text, mode=0o644):
    with open(path, "w") as out:
        out.write(text)
    os.chmod(path, mode)


def client_env(root, server):
    """The variables that make a CUPS client talk to `server` alone: no
    client.conf, lpoptions, default printer or certificate of the system or
    the user is read. Directories are made under root."""
    home = os.path.join(root, "home")
    client_root = os.path.join(root, "client")
    state = os.path.join(root, "client-state")
    for directory in (home, client_root, state):
        os.makedirs(directory, exist_ok=True)
    write_file(os.path.join(client_root, "client.conf"), "ServerName %s\n" % server)
    return {"CUPS_SERVER": server, "CUPS_SERVERROOT": client_root, "CUPS_STATEDIR": state,
            "HOME": home}


def apply_client_env(env, variables):
    """Sets variables in the environment dict env, after dropping every
    client setting the caller's environment brought."""
    for name in CLIENT_VARIABLES:
        env.pop(name, None)
    env.update(variables)
    return env


def unreachable_env(root):
    """Client variables naming a scheduler socket that does not exist."""
    return client_env(root, os.path.join(root, "no-scheduler.sock"))


class Scheduler:
    """A private cupsd with a raw queue for each name in queues, each one
    enabled and accepting jobs. With tcp, it also listens on a free localhost
    port, and server (what CUPS_SERVER says) is localhost:port instead of the
    socket's path. With proven, every request must prove who sent it, as a
    site's policy may ask: over the socket, a client of the same user proves
    it by its credentials, which libcups gives when answered 401. With
    remote, it listens on this machine's network address instead of
    localhost, as a scheduler on another host is reached: it shares its
    queues and takes requests only over TLS (a plain one is answered 426,
    Upgrade Required), with a certificate it makes itself; cupsd asks no TLS
    of localhost."""

    def __init__(self, queues=(QUEUE,), tcp=False, proven=False, remote=False):
        self.queues = tuple(queues)
        self.tcp = tcp or remote
        self.proven = proven
        self.remote = remote
        self.address = "127.0.0.1"
        self.root = None
        self.socket_path = None
        self.process = None
        self.port = None
        self.server = None
        self.env = {}

    # paths

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def queue_dir(self, queue):
        # Percent-encoded, as the path goes into the queue's device URI.
        return self.path("out", urllib.parse.quote(queue, safe=""))

    # starting and stopping

    def start(self):
        for tool in TOOLS:  # a missing one fails before anything starts
            find_tool(tool)
        self.root = tempfile.mkdtemp(prefix="formpad-cupsd-")
        self.socket_path = self.path("cupsd.sock")
        if self.remote:
            self.address = network_address()
            if self.address is None:
                raise RuntimeError("this machine has no network address for a remote scheduler")
        if self.tcp:
            self.port = free_local_port()
            self.server = "%s:%d" % (self.address if self.remote else "localhost", self.port)
        else:
            self.server = self.socket_path
        self.write_configuration()
        self.env = client_env(self.root, self.server)
        self.launch()
        for queue in self.queues:
            self.add_queue(queue)
        return self

    def launch(self):
        daemon_env = {key: value for key, value in os.environ.items()
                      if key not in CLIENT_VARIABLES}
        daemon_env["LANG"] = "C"
        with open(self.path("log", "cupsd.out"), "ab") as output:
            self.process = subprocess.Popen(
                [find_tool("cupsd"), "-f", "-c", self.path("etc", "cupsd.conf"),
                 "-s", self.path("etc", "cups-files.conf")],
                stdin=subprocess.DEVNULL, stdout=output, stderr=subprocess.STDOUT,
                env=daemon_env, cwd=self.root, start_new_session=True,
                preexec_fn=end_with_parent)
        self.wait_until_listening()

    def restart(self):
        """cupsd ended and started again on the same configuration, queues
        and job history, as a reboot or a package upgrade does."""
        self.process.terminate()
        self.process.wait(STOP_TIMEOUT)
        self.launch()

    def pause(self):
        """The scheduler stops answering (SIGSTOP): connections still reach
        its backlog, and nothing comes back until resume."""
        self.process.send_signal(signal.SIGSTOP)

    def resume(self):
        self.process.send_signal(signal.SIGCONT)

    def slow_backend(self, seconds, queue=QUEUE):
        """The printer takes that long before it starts each job."""
        write_file(os.path.join(self.queue_dir(queue), "delay"), "%g\n" % seconds)

    def write_configuration(self):
        for directory in ("etc", "etc/ssl", "spool", "spool/tmp", "cache", "state", "log",
                          "bin/backend"):
            os.makedirs(self.path(directory))
        # The installed helpers (cups-exec, filters, ...) and a backend
        # directory holding only the test backend. A backend of mode 0700
        # owned by root is run as root, otherwise as the User of
        # cups-files.conf; as another user the scheduler runs it as itself.
        installed = server_bin()
        for entry in sorted(os.listdir(installed)):
            if entry != "backend" and os.path.isdir(os.path.join(installed, entry)):
                os.symlink(os.path.join(installed, entry), self.path("bin", entry))
        write_file(self.path("bin", "backend", BACKEND), BACKEND_SCRIPT, mode=0o700)
        write_file(self.path("etc", "cups-files.conf"), "\n".join([
            "ServerRoot %s" % self.path("etc"),
            "RequestRoot %s" % self.path("spool"),
            "TempDir %s" % self.path("spool", "tmp"),
            "CacheDir %s" % self.path("cache"),
            "StateDir %s" % self.path("state"),
            "ServerBin %s" % self.path("bin"),
            "ServerKeychain %s" % self.path("etc", "ssl"),
            "CreateSelfSignedCerts %s" % ("yes" if self.remote else "no"),
            "AccessLog %s" % self.path("log", "access_log"),
            "ErrorLog %s" % self.path("log", "error_log"),
            "PageLog %s" % self.path("log", "page_log"),
            "Printcap %s" % self.path("state", "printcap"),
            "FileDevice No",
            ""]))
        listen = ["Listen %s" % self.socket_path]
        if self.tcp:
            listen.append("Listen %s:%d" % (self.address, self.port))
        # Everyone may do everything, so that the tools need no credentials;
        # a failed job is retried at once instead of stopping the queue; state
        # reaches the disk at once, and the log is never rotated.
        write_file(self.path("etc", "cupsd.conf"), "\n".join(listen + [
            "Browsing Off",
            "BrowseLocalProtocols none",
            "DefaultShared %s" % ("Yes" if self.remote else "No"),
            "WebInterface No",
            "LogLevel %s" % ("debug" if self.remote else "info"),
            "MaxLogSize 0",
            "ErrorPolicy retry-job",
            "JobRetryInterval 1",
            "DirtyCleanInterval 0",
            "PreserveJobHistory Yes",
            "DefaultAuthType None",
            "<Location />",
        ] + (["  Encryption Required"] if self.remote else []) + [
            "  Order allow,deny",
            "  Allow all",
            "</Location>",
            "<Policy default>",
            "  JobPrivateAccess all",
            "  JobPrivateValues none",
            "  SubscriptionPrivateAccess all",
            "  SubscriptionPrivateValues none",
            "  <Limit All>",
            "    Order deny,allow",
        ] + (["    AuthType Basic", "    Require valid-user"] if self.proven else []) + [
            "  </Limit>",
            "</Policy>",
            ""]))

    def listening(self):
        if self.tcp:
            family, address = socket.AF_INET, (self.address, self.port)
        else:
            family, address = socket.AF_UNIX, self.socket_path
        with socket.socket(family, socket.SOCK_STREAM) as probe:
            try:
                probe.connect(address)
            except OSError:
                return False
        return True

    def wait_until_listening(self):
        deadline = time.monotonic() + START_TIMEOUT
        while not self.listening():
            if self.process.poll() is not None:
                raise RuntimeError("cupsd ended at start with code %d\n%s"
                                   % (self.process.returncode, self.log_tail()))
            if time.monotonic() > deadline:
                raise RuntimeError("cupsd did not listen on %s within %.0fs\n%s"
                                   % (self.server, START_TIMEOUT, self.log_tail()))
            time.sleep(POLL_INTERVAL)

    def stop(self):
        """Ends cupsd (SIGTERM, then SIGKILL) and whatever it left in its
        process group, and removes the directory."""
        if self.process is not None:
            if self.process.poll() is None:
                self.process.send_signal(signal.SIGCONT)  # one paused by the test
                self.process.terminate()
                try:
                    self.process.wait(STOP_TIMEOUT)
                except subprocess.TimeoutExpired:
                    self.process.kill()
                    self.process.wait()
            try:
                os.killpg(self.process.pid, signal.SIGKILL)
            except (ProcessLookupError, PermissionError):
                pass
            self.process = None
        if self.root is not None:
            shutil.rmtree(self.root, ignore_errors=True)
            self.root = None

    def __enter__(self):
        try:
            return self.start()
        except BaseException:
            self.stop()
            raise

    def __exit__(self, *exc):
        self.stop()
        return False

    # the client side

    def apply(self, env):
        """Points the environment dict env (a Session's, say) at this
        scheduler alone."""
        return apply_client_env(env, self.env)

    def run(self, tool, *args, check=True):
        """One of the CUPS tools against this scheduler; its output."""
        env = apply_client_env(dict(os.environ), self.env)
        env["LANG"] = "C"
        result = subprocess.run([find_tool(tool), *args], env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                timeout=TOOL_TIMEOUT)
        if check and result.returncode != 0:
            raise RuntimeError("%s %s failed (%d): %s\n%s" % (
                tool, " ".join(args), result.returncode, result.stderr.strip(), self.log_tail()))
        return result

    def add_queue(self, queue):
        """A raw queue (no PPD) whose device is the test backend writing to
        the queue's own directory, enabled and accepting jobs."""
        os.makedirs(self.queue_dir(queue), exist_ok=True)
        self.run("lpadmin", "-h", self.server, "-p", queue, "-E",
                 "-v", "%s:%s" % (BACKEND, self.queue_dir(queue)))

    def add_driver_queue(self, queue, ppd=GENERIC_PDF_PPD):
        """A queue with a driver (the PPD's filters turn every job into the
        printer's language) whose device is the test backend. The filters
        run as the scheduler's User (lp, for a scheduler run by root), so
        the scheduler's directory is opened to them."""
        for tool in DRIVER_TOOLS:
            find_tool(tool)
        if not os.path.isfile(ppd):
            raise RuntimeError("%s is not installed; the CUPS tests need the Debian package %s "
                               "(scripts/install-deps.sh --test installs it)"
                               % (ppd, GENERIC_PDF_PACKAGE))
        os.chmod(self.root, 0o755)
        os.makedirs(self.queue_dir(queue), exist_ok=True)
        self.run("lpadmin", "-h", self.server, "-p", queue, "-E",
                 "-v", "%s:%s" % (BACKEND, self.queue_dir(queue)), "-P", ppd)

    def add_class(self, name, members):
        for member in members:
            self.run("lpadmin", "-h", self.server, "-p", member, "-c", name)
        self.enable(name)
        self.accept(name)

    def set_user_options(self, queue, *options):
        """The user's own options for the queue, as lpoptions keeps them
        (in the client's directory for root, else in its HOME)."""
        args = ["-h", self.server, "-p", queue]
        for option in options:
            args += ["-o", option]
        self.run("lpoptions", *args)

    def job_document(self, queue, job_id):
        """What the queue's printer was sent for one job, by its number."""
        with open(os.path.join(self.queue_dir(queue), "job-%s" % job_id), "rb") as job:
            return job.read()

    def set_default(self, queue):
        self.run("lpadmin", "-h", self.server, "-d", queue)

    def fail_backend(self, message, policy, queue=QUEUE):
        """The backend fails every job with an ERROR: line of the message,
        and the queue takes that under the error policy (abort-job,
        stop-printer, retry-job ...)."""
        write_file(os.path.join(self.queue_dir(queue), "fail"), message)
        self.run("lpadmin", "-h", self.server, "-p", queue, "-o",
                 "printer-error-policy=" + policy)

    def mend_backend(self, queue=QUEUE):
        os.remove(os.path.join(self.queue_dir(queue), "fail"))

    def disable(self, queue=QUEUE, reason="stopped by the test"):
        """cupsdisable, with -r and the reason unless it is None."""
        self.run("cupsdisable", "-h", self.server, *(("-r", reason) if reason else ()), queue)

    def enable(self, queue=QUEUE):
        self.run("cupsenable", "-h", self.server, queue)

    def reject(self, queue=QUEUE, reason="rejecting by the test"):
        """cupsreject, with -r and the reason unless it is None."""
        self.run("cupsreject", "-h", self.server, *(("-r", reason) if reason else ()), queue)

    def accept(self, queue=QUEUE):
        self.run("cupsaccept", "-h", self.server, queue)

    def submit(self, path, queue=QUEUE, title=None):
        """A raw job of the file's bytes, as `lp -o raw` sends it; its id."""
        args = ["-h", self.server, "-d", queue, "-o", "raw"]
        if title is not None:
            args += ["-t", title]
        output = self.run("lp", *args, "--", path).stdout
        return output.split("request id is ", 1)[1].split()[0]

    # what the queue did

    def jobs_file(self, queue=QUEUE):
        """Every byte the queue's printer has been sent, jobs one after
        another; empty before the first."""
        try:
            with open(os.path.join(self.queue_dir(queue), "jobs"), "rb") as jobs:
                return jobs.read()
        except FileNotFoundError:
            return b""

    def backend_log(self, queue=QUEUE):
        """The jobs the queue's printer has been sent, oldest first."""
        try:
            with open(os.path.join(self.queue_dir(queue), "log")) as log:
                return [Job(*line.rstrip("\n").split("\t")) for line in log]
        except FileNotFoundError:
            return []

    def titles(self, queue=QUEUE):
        return [job.title for job in self.backend_log(queue)]

    def job_ids(self, queue=QUEUE, which="completed"):
        """The scheduler's job ids on the queue: which is completed,
        not-completed or all."""
        # lpstat names a job by its queue's URI, so a name beyond ASCII comes
        # percent-encoded, and asked for that queue by name it lists nothing.
        lines = self.run("lpstat", "-h", self.server, "-W", which, "-o").stdout
        prefixes = (queue + "-", urllib.parse.quote(queue, safe="") + "-")
        return sorted(line.split()[0] for line in lines.splitlines()
                      if line.startswith(prefixes))

    def describe(self, queue=QUEUE):
        """The queue's state, its jobs and the scheduler's last log lines,
        for a failure's message."""
        state = self.run("lpstat", "-h", self.server, "-p", queue, "-a", queue, check=False)
        jobs = self.run("lpstat", "-h", self.server, "-W", "all", "-l", "-o", queue, check=False)
        return "queue %s:\n%s%s\njobs:\n%s%s\n%s" % (
            queue, state.stdout, state.stderr, jobs.stdout, jobs.stderr, self.log_tail())

    def wait_for_completed(self, count, queue=QUEUE, timeout=JOB_TIMEOUT):
        """Waits until the queue has completed count jobs in all, and its
        printer has been sent each; returns the completed ids."""
        deadline = time.monotonic() + timeout
        while True:
            done = self.job_ids(queue)
            if len(done) >= count and len(self.backend_log(queue)) >= count:
                return done
            if self.process.poll() is not None:
                raise AssertionError("cupsd ended with code %d while %d jobs were awaited on %s\n%s"
                                     % (self.process.returncode, count, queue, self.log_tail()))
            if time.monotonic() > deadline:
                raise AssertionError("timed out after %.0fs waiting for %d completed jobs on %s, "
                                     "%d so far\n%s" % (timeout, count, queue, len(done),
                                                        self.describe(queue)))
            time.sleep(POLL_INTERVAL)

    def requests(self):
        """Every request the scheduler logged, as (user, request line,
        HTTP status) in the order they came."""
        line = re.compile(r'\S+ \S+ (\S+) \[[^]]*\] "([^"]*)" (\d+) ')
        with open(self.path("log", "access_log"), errors="replace") as log:
            return [(found.group(1), found.group(2), int(found.group(3)))
                    for found in map(line.match, log) if found]

    def encrypted_connections(self):
        """How many plain connections the scheduler has taken to TLS, each
        after answering 426 (a remote scheduler logs at debug)."""
        with open(self.path("log", "error_log"), errors="replace") as log:
            return sum("Connection now encrypted" in line for line in log)

    def log_tail(self, lines=40):
        if self.root is None:
            return ""
        parts = []
        for name in ("cupsd.out", "error_log"):
            try:
                with open(self.path("log", name), errors="replace") as log:
                    tail = log.read().splitlines()[-lines:]
            except FileNotFoundError:
                continue
            if tail:
                parts.append("cupsd %s, last lines:\n  %s" % (name, "\n  ".join(tail)))
        return "\n".join(parts)
