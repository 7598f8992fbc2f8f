#include "printers/printer_devices.h"

#include <fcntl.h>
#include <linux/lp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <thread>
#include <utility>

#include "platform/escaped_text.h"

extern char** environ;

namespace formpad::printers {
namespace {

namespace err = printer_error;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr unsigned kUsbPrinterMajor = 180;  // usblp; the parallel lp driver is major 6
constexpr std::size_t kStatusFileLimit = 64;
constexpr std::string_view kBlanks = " \t\r\n\f\v";
// How often a wait for a printer or a command looks whether it is to stop (the
// program ending, the job abandoned): often enough that nobody is held up,
// seldom enough to cost nothing.
constexpr milliseconds kWaitSlice{10};
// What a command that is cut short is given: time to go after SIGTERM, and after
// SIGKILL time to be reaped before it is left to init.
constexpr milliseconds kTermGrace{500};
constexpr milliseconds kKillGrace{500};

int FailureCode(int errorNumber) {
  switch (errorNumber) {
    case ENOENT:
      return err::kFileNotFound;
    case ENOTDIR:
      return err::kPathNotFound;
    case EMFILE:
    case ENFILE:
      return err::kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return err::kAccessDenied;
    case EAGAIN:
    case EBUSY:
    case ENXIO:
    case ENODEV:
      return err::kNotReady;
    // The lp driver refuses an open as well as a write this way when the printer is
    // out of paper or off line.
    case ENOSPC:
      return err::kOutOfPaper;
    case EIO:
      return err::kWriteFault;
    default:
      return err::kGeneralFailure;
  }
}

int PortIndex(std::string_view deviceName) {
  if (deviceName.size() != 4) return -1;
  for (std::size_t i = 0; i < 3; ++i) {
    if (std::toupper(static_cast<unsigned char>(deviceName[i])) != "LPT"[i]) return -1;
  }
  const char digit = deviceName[3];
  return digit >= '1' && digit <= '3' ? digit - '1' : -1;
}

bool IsCommand(std::string_view target) {
  return !target.empty() && target.front() == '|';
}

constexpr std::string_view kQueuePrefix = "cups:";

// The program ignores SIGPIPE, but a write into a print command that has gone must
// not end the program even where it does not: SIGPIPE is held back for the write,
// and one the write raised is taken off again, leaving EPIPE to tell of it.
ssize_t WriteHoldingSigpipe(int fd, const char* data, std::size_t size) {
  sigset_t pipeSignal;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  sigset_t oldMask;
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &oldMask);
  sigset_t pending;
  sigpending(&pending);
  const bool alreadyPending = sigismember(&pending, SIGPIPE) == 1;
  const ssize_t written = write(fd, data, size);
  const int writeError = errno;
  // A write cut short by the reader's going raises SIGPIPE and still answers with the
  // bytes it got in, so whether one is to be taken off is asked of the signal itself.
  sigpending(&pending);
  if (!alreadyPending && sigismember(&pending, SIGPIPE) == 1) {
    const timespec noWait{};
    sigtimedwait(&pipeSignal, nullptr, &noWait);
  }
  pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
  errno = writeError;
  return written;
}

// Waits up to a slice for room at a descriptor that answered EAGAIN. A driver
// with no poll of its own (the parallel lp driver) says "writable" at once and
// every time; once a write after that answer has still found no room, slices
// are slept instead, so the wait never spins.
void AwaitRoom(int fd, bool& pollSaidWritable) {
  if (pollSaidWritable) {
    std::this_thread::sleep_for(kWaitSlice);
    return;
  }
  pollfd watched{fd, POLLOUT, 0};
  pollSaidWritable = poll(&watched, 1, static_cast<int>(kWaitSlice.count())) > 0;
}

// 0 once every byte is in, else the errno of the failure: ETIMEDOUT when the
// printer took no byte for stallLimit, ECANCELED when the wait is to stop.
int WriteAll(int fd, std::string_view bytes, const std::function<bool()>& stopWaiting,
             milliseconds stallLimit) {
  Clock::time_point lastProgress = Clock::now();
  bool pollSaidWritable = false;
  while (!bytes.empty()) {
    const ssize_t written = WriteHoldingSigpipe(fd, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
      lastProgress = Clock::now();
      pollSaidWritable = false;
      continue;
    }
    if (written == 0) return EIO;
    const int writeError = errno;
    if (writeError != EINTR && writeError != EAGAIN) return writeError;
    if (stopWaiting()) return ECANCELED;
    if (writeError == EINTR) continue;
    if (Clock::now() - lastProgress >= stallLimit) return ETIMEDOUT;
    AwaitRoom(fd, pollSaidWritable);
  }
  return 0;
}

int OpenRetrying(const char* path, int flags, mode_t mode,
                 const std::function<bool()>& endRequested) {
  int fd;
  do {
    fd = open(path, flags, mode);
  } while (fd < 0 && errno == EINTR && !endRequested());
  return fd;
}

bool NeverEnds() {
  return false;
}

// A file with no name, for a command's standard error: a file and not a pipe, so
// a command that writes much there never waits for the program to read it, and
// nothing needs draining; it is gone once the last descriptor is. -1 when there
// can be none.
int AnonymousFile() {
  const int fd = memfd_create("formpad-command-stderr", MFD_CLOEXEC);
  if (fd >= 0) return fd;
  return open("/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
}

// Starts "/bin/sh -c command" reading from a pipe; 0 or an errno. The command's
// output goes to /dev/null, as the terminal belongs to the full-screen editor,
// and its standard error to an anonymous file, which tells why it failed if it
// does (stderrFd; -1 when no such file could be had, and the errors go to
// /dev/null as well). It gets default signal handling and its own process group
// (set in the child, before the exec), so neither what the editor ignores nor a
// key the user presses at the terminal reaches the spooler, and the group can be
// ended as a whole.
// The program's end of the pipe does not block: a command that stops reading is
// waited for like any printer that stops taking bytes.
int SpawnShell(const std::string& command, pid_t& pid, int& pipeFd, int& stderrFd) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return errno;
  const int messages = AnonymousFile();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, messages >= 0 ? messages : STDOUT_FILENO,
                                   STDERR_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t signals;
  sigfillset(&signals);
  posix_spawnattr_setsigdefault(&attributes, &signals);
  sigemptyset(&signals);
  posix_spawnattr_setsigmask(&attributes, &signals);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(
      &attributes,
      static_cast<short>(POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP));
  std::string shell = "sh";
  std::string dashC = "-c";
  std::string script = command;
  char* argv[] = {shell.data(), dashC.data(), script.data(), nullptr};
  const int result = posix_spawn(&pid, "/bin/sh", &actions, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[0]);
  if (result != 0) {
    close(fds[1]);
    if (messages >= 0) close(messages);
    return result;
  }
  pipeFd = fds[1];
  stderrFd = messages;
  fcntl(pipeFd, F_SETFL, fcntl(pipeFd, F_GETFL) | O_NONBLOCK);
  return 0;
}

// How the wait for a command ended: its wait status, or why there is none.
struct CommandExit {
  int waitStatus = 0;
  int error = 0;  // the errno of a wait that failed
  bool stopped = false;
};

// Waits for a command's shell to end, looking every slice whether the wait is to
// stop, so a request that came just before the wait began is not slept through.
CommandExit AwaitExit(pid_t pid, const std::function<bool()>& stopWaiting) {
  for (;;) {
    CommandExit ended;
    const pid_t reaped = waitpid(pid, &ended.waitStatus, WNOHANG);
    if (reaped == pid) return ended;
    if (reaped < 0 && errno != EINTR) return CommandExit{0, errno, false};
    if (stopWaiting()) return CommandExit{0, 0, true};
    std::this_thread::sleep_for(kWaitSlice);
  }
}

// Whether the process ends within the grace; peek leaves it unreaped.
bool EndsWithin(pid_t pid, milliseconds grace, bool peek) {
  const Clock::time_point deadline = Clock::now() + grace;
  const int options = WEXITED | WNOHANG | (peek ? WNOWAIT : 0);
  for (;;) {
    siginfo_t info{};
    const int result = waitid(P_PID, static_cast<id_t>(pid), &info, options);
    if (result == 0 && info.si_pid == pid) return true;
    if (result != 0 && errno != EINTR) return true;  // not a child to wait for
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kWaitSlice);
  }
}

// Ends a command that is cut short, with everything it started: SIGTERM to its
// process group (and SIGCONT, for a member stopped by job control), a moment to
// go, then SIGKILL to whatever is left. The shell is reaped only after the
// SIGKILL: until then its number, the group's, cannot go to another group.
void EndProcessGroup(pid_t leader) {
  killpg(leader, SIGTERM);
  killpg(leader, SIGCONT);
  EndsWithin(leader, kTermGrace, true);
  killpg(leader, SIGKILL);
  // A process stuck in the kernel dies when it comes out; init reaps it then.
  EndsWithin(leader, kKillGrace, false);
}

// The first line of what a command wrote to its standard error that is more
// than blanks, without the blanks around it; empty when there is none. Only the
// first kCommandMessageLimit bytes are read, wherever the command's own writing
// has got to, so a line cut there stays cut.
std::string FirstMessageLine(int fd) {
  if (fd < 0) return {};
  char buffer[kCommandMessageLimit];
  ssize_t got = 0;
  do {
    got = pread(fd, buffer, sizeof buffer, 0);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) return {};
  std::string_view text(buffer, static_cast<std::size_t>(got));
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    const std::string_view line = text.substr(0, end);
    const std::size_t first = line.find_first_not_of(kBlanks);
    if (first != std::string_view::npos) {
      return std::string(line.substr(first, line.find_last_not_of(kBlanks) - first + 1));
    }
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return {};
}

// Empty when the command succeeded, else why it did not: in its own words when
// it left any on its standard error, else how it ended.
std::string JobOutcome(int waitStatus, int stderrFd) {
  const bool succeeded = WIFEXITED(waitStatus) && WEXITSTATUS(waitStatus) == 0;
  if (succeeded) return {};
  if (std::string message = FirstMessageLine(stderrFd); !message.empty()) return message;
  if (WIFEXITED(waitStatus)) {
    const int code = WEXITSTATUS(waitStatus);
    // sh's own answers for a command it could not find or run.
    if (code == 126 || code == 127) return "command could not be started";
    return "command exited with status " + std::to_string(code);
  }
  const int signal = WTERMSIG(waitStatus);
  return "command ended by signal " + std::to_string(signal) + " (" + strsignal(signal) + ")";
}

// The terminal the editor runs on cannot be a printer as well: a job would land
// in the middle of the screen. It is known by its device, whatever name reaches
// it (/dev/pts/N, /dev/stdout, /proc/self/fd/0), and /dev/tty, a device of its
// own, by standing for this session's controlling terminal.
bool IsProgramsTerminal(int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode)) return false;
  for (const int standard : {STDIN_FILENO, STDOUT_FILENO}) {
    struct stat own {};
    if (isatty(standard) != 0 && fstat(standard, &own) == 0 && own.st_rdev == info.st_rdev) {
      return true;
    }
  }
  return isatty(fd) != 0 && tcgetsid(fd) == getsid(0);
}

std::string DurationText(milliseconds duration) {
  const auto count = duration.count();
  if (count % 1000 != 0) return std::to_string(count) + " ms";
  return std::to_string(count / 1000) + (count == 1000 ? " second" : " seconds");
}

std::uint8_t ReadStatusFile(const std::string& path) {
  // Non-blocking, so a FIFO with no writer cannot hang the readiness test.
  const int fd = OpenRetrying(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK, 0, NeverEnds);
  if (fd < 0) return printer_status::kUnreachable;
  char buffer[kStatusFileLimit + 1];
  std::size_t length = 0;
  while (length < sizeof buffer) {
    const ssize_t got = read(fd, buffer + length, sizeof buffer - length);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    length += static_cast<std::size_t>(got);
  }
  close(fd);
  if (length > kStatusFileLimit) return printer_status::kUnreachable;
  return ParseStatusByte(std::string_view(buffer, length)).value_or(printer_status::kUnreachable);
}

}  // namespace

std::uint8_t BiosPrinterStatus(PrinterDeviceKind kind, std::uint8_t deviceStatus) {
  using namespace printer_status;
  if (kind == PrinterDeviceKind::kUsb) {
    // USB printers report no busy line; a printer that answers is taken as not busy.
    std::uint8_t status = kNotBusy;
    if (deviceStatus & LP_PSELECD) status |= kSelected;
    if (deviceStatus & LP_POUTPA) status |= kOutOfPaper;
    if (!(deviceStatus & LP_PERRORP)) status |= kIoError;
    return status;
  }
  // The BIOS reads the status register the same way: its low three bits are no
  // printer lines (an EPP port's time-out flag, or whatever the chip leaves there),
  // and acknowledge and error are active low on the wire.
  constexpr std::uint8_t kPrinterLines =
      kNotBusy | kAcknowledge | kOutOfPaper | kSelected | kIoError;
  return static_cast<std::uint8_t>((deviceStatus & kPrinterLines) ^ (kAcknowledge | kIoError));
}

std::optional<std::uint8_t> ParseStatusByte(std::string_view text) {
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return std::nullopt;
  text = text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
  if (!std::isdigit(static_cast<unsigned char>(text.front()))) return std::nullopt;
  const std::string number(text);
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(number.c_str(), &end, 0);
  if (errno != 0 || end != number.c_str() + number.size() || value > 0xFF) return std::nullopt;
  return static_cast<std::uint8_t>(value);
}

namespace {

// A setting of only blanks is as good as none: it names no file anybody
// could mean, and a port left at it would print into a file named with blanks.
std::string SettingIn(const EnvironmentLookup& environment, const std::string& name) {
  std::string value = environment(name).value_or("");
  if (value.find_first_not_of(kBlanks) == std::string::npos) value.clear();
  return value;
}

}  // namespace

std::optional<std::string> ProcessEnvironment(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

PrinterDevices::PrinterDevices(const EnvironmentLookup& environment,
                               std::function<bool()> endRequested,
                               std::chrono::milliseconds stallLimit, PrinterWaitWatch* watch)
    : endRequested_(endRequested ? std::move(endRequested) : NeverEnds),
      stallLimit_(stallLimit),
      watch_(watch) {
  for (std::size_t i = 0; i < ports_.size(); ++i) {
    Port& port = ports_[i];
    port.name = "LPT" + std::to_string(i + 1);
    const std::string variable = "FORMPAD_" + port.name;
    port.target = SettingIn(environment, variable);
    port.openedAtFirstJob = port.target.empty();
    if (port.openedAtFirstJob) port.target = "lpt" + std::to_string(i + 1) + ".prn";
    port.statusFile = SettingIn(environment, variable + "_STATUS");
    if (port.target.starts_with(kQueuePrefix)) {
      port.queue.emplace(port.target.substr(kQueuePrefix.size()), kSchedulerTimeout);
    }
  }
}

// Devices that go in the middle of a job go because the program is ending: the
// job's command is ended, not waited for or left behind.
PrinterDevices::~PrinterDevices() {
  if (command_ && command_->cutBy == 0) command_->cutBy = err::kGeneralFailure;
  Close();
}

const PrinterDevices::Port& PrinterDevices::OpenPort() const {
  return ports_[static_cast<std::size_t>(openPort_)];
}

bool PrinterDevices::OpenIsCommand() const {
  return openPort_ >= 0 && IsCommand(OpenPort().target);
}

bool PrinterDevices::OpenIsQueue() const {
  return openPort_ >= 0 && OpenPort().queue.has_value();
}

int PrinterDevices::Open(std::string_view deviceName) {
  const int index = PortIndex(deviceName);
  if (index < 0) {
    lastReason_ = "no such printer";
    lastFailure_ = std::string(deviceName) + ": " + lastReason_;
    return err::kFileNotFound;
  }
  Close();
  openPort_ = index;
  const int code = OpenTarget();
  if (code != 0) openPort_ = -1;
  return code;
}

// A port the user named is opened now, so a path that cannot be opened is told
// before anything is typed. The default file, which nobody asked for, waits for
// its first job (RefreshPath opens it then): a run that prints nothing leaves
// nothing behind, and a working directory that cannot be written to costs the
// print, with its reason, and not the start.
int PrinterDevices::OpenTarget() {
  if (OpenIsCommand()) return CheckCommand();
  if (OpenIsQueue()) return CheckQueue();
  if (OpenPort().openedAtFirstJob) return 0;
  return OpenPath();
}

// A bar with nothing after it would take every job and print none of it.
int PrinterDevices::CheckCommand() {
  if (OpenPort().target.find_first_not_of(kBlanks, 1) != std::string::npos) return 0;
  return Fail(err::kFileNotFound, "no command after the bar");
}

int PrinterDevices::CheckQueue() {
  const SchedulerAnswer answer = ports_[static_cast<std::size_t>(openPort_)].queue->Check();
  return answer.code == 0 ? 0 : Fail(answer.code, answer.reason);
}

// The path is opened without waiting, so a FIFO with no reader, or a device that
// waits for a carrier, fails at once instead of holding the program up. The
// descriptor stays non-blocking: a printer that stops taking bytes answers
// EAGAIN and is waited for only as long as the stall limit allows. A terminal
// named here must not become the program's controlling one, hence O_NOCTTY.
int PrinterDevices::OpenPath() {
  const std::string& target = OpenPort().target;
  struct stat info {};
  const bool exists = stat(target.c_str(), &info) == 0;
  // A device is written to as it is; anything else is a file that grows.
  int flags = O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  if (!exists || !S_ISCHR(info.st_mode)) flags |= O_APPEND | O_CREAT;
  const int fd = OpenRetrying(target.c_str(), flags, 0666, endRequested_);
  if (fd < 0) {
    const int openError = errno;
    // Linux's answer for a FIFO that nobody has open for reading.
    if (openError == ENXIO && exists && S_ISFIFO(info.st_mode)) {
      return Fail(err::kNotReady, "no reader on the FIFO");
    }
    return FailWithErrno(openError);
  }
  if (IsProgramsTerminal(fd)) {
    close(fd);
    return Fail(err::kAccessDenied, "the program's own terminal");
  }
  fd_ = fd;
  return 0;
}

// Before each job. A job must not go into a file that was deleted or rotated
// away, where nobody would find it, nor into a FIFO whose reader has gone, where
// it would fail anyway; either is opened afresh at the path, and a path that
// cannot be opened fails the job with its reason.
int PrinterDevices::RefreshPath() {
  if (fd_ >= 0 && PathStillLeadsToFd()) return 0;
  CloseFd();
  return OpenPath();
}

// A file or FIFO must still be the one the path names, and a FIFO must still have
// a reader (its write end polls as an error once the last one has gone). A device
// is taken as it is.
bool PrinterDevices::PathStillLeadsToFd() const {
  struct stat opened {};
  if (fstat(fd_, &opened) != 0) return false;
  if (!S_ISREG(opened.st_mode) && !S_ISFIFO(opened.st_mode)) return true;
  struct stat named {};
  if (stat(OpenPort().target.c_str(), &named) != 0 || named.st_dev != opened.st_dev ||
      named.st_ino != opened.st_ino) {
    return false;
  }
  if (!S_ISFIFO(opened.st_mode)) return true;
  pollfd watched{fd_, POLLOUT, 0};
  return poll(&watched, 1, 0) >= 0 && (watched.revents & POLLERR) == 0;
}

void PrinterDevices::CloseFd() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

int PrinterDevices::Close() {
  if (openPort_ < 0) return 0;
  int result = EndJob();  // closing ends the job
  // Linux has let go of the descriptor even on EINTR; only a real failure counts.
  if (fd_ >= 0 && close(fd_) != 0 && errno != EINTR && result == 0) result = FailWithErrno(errno);
  fd_ = -1;
  openPort_ = -1;
  return result;
}

int PrinterDevices::Write(std::string_view bytes) {
  if (openPort_ < 0) return Fail(err::kGeneralFailure, "no printer is open");
  if (bytes.empty()) return 0;
  if (inJob_) return WriteInJob(bytes);
  BeginJob(PrintJob::kForm);
  const int written = WriteInJob(bytes);
  const int ended = EndJob();
  return written != 0 ? written : ended;
}

void PrinterDevices::BeginJob(PrintJob job) {
  // Bounds inside a running job are part of that job.
  if (openPort_ < 0 || inJob_) return;
  inJob_ = true;
  job_ = job;
  jobStart_ = Clock::now();
  lastWatched_.reset();
  queuedBytes_.clear();
  if (OpenIsQueue()) {
    jobFailure_ = 0;
  } else {
    jobFailure_ = OpenIsCommand() ? StartCommand() : RefreshPath();
  }
}

int PrinterDevices::EndJob() {
  if (!inJob_) return 0;
  inJob_ = false;
  int ended = 0;
  if (command_) {
    ended = FinishCommand();
  } else if (OpenIsQueue() && jobFailure_ == 0) {
    ended = PrintToQueue();
  }
  if (lastWatched_) {
    lastWatched_.reset();
    watch_->JobOver();
  }
  return jobFailure_ != 0 ? jobFailure_ : ended;
}

// Looked at in every slice of a wait for the printer or the command: a program
// that is to end does not wait, and neither does a user who gave up on the job.
bool PrinterDevices::StopWaiting() {
  if (endRequested_()) {
    stopReason_ = "the program is ending";
    return true;
  }
  if (!WatchAbandons()) return false;
  stopReason_ = "abandoned";
  return true;
}

// A job that ends within kWatchDelay is never shown to the watch, so a print
// that goes through at once changes nothing on the screen.
bool PrinterDevices::WatchAbandons() {
  if (watch_ == nullptr || openPort_ < 0) return false;
  const Clock::time_point now = Clock::now();
  if (now - jobStart_ < kWatchDelay) return false;
  if (lastWatched_ && now - *lastWatched_ < kWatchInterval) return false;
  lastWatched_ = now;
  return watch_->Abandon(OpenPort().name);
}

// A job that stops short of its end must not print half a form, so a queue's job
// goes to the scheduler only once it is whole. An empty one is no job at all.
int PrinterDevices::PrintToQueue() {
  const std::string bytes = std::exchange(queuedBytes_, {});
  if (bytes.empty()) return 0;
  CupsQueue& queue = *ports_[static_cast<std::size_t>(openPort_)].queue;
  const SchedulerAnswer answer = queue.Print(
      PrintJobTitle(job_), bytes, [this] { return StopWaiting(); }, stallLimit_);
  if (answer.cutShort) return Fail(err::kGeneralFailure, stopReason_);
  return answer.code == 0 ? 0 : Fail(answer.code, answer.reason);
}

int PrinterDevices::StartCommand() {
  Command command;
  const int spawnError =
      SpawnShell(OpenPort().target.substr(1), command.pid, command.pipeFd, command.stderrFd);
  if (spawnError != 0) {
    return Fail(err::kGeneralFailure,
                std::string("command could not be started (") + std::strerror(spawnError) + ")");
  }
  command_ = command;
  return 0;
}

// The command's standard error is kept only until its job's outcome is known.
int PrinterDevices::FinishCommand() {
  const Command command = *command_;
  command_.reset();
  close(command.pipeFd);
  const int code = AwaitCommand(command);
  if (command.stderrFd >= 0) close(command.stderrFd);
  return code;
}

// A command whose job was cut short, or that is still running when the program
// is asked to end or the job is abandoned, is ended with its whole process
// group, and the reason is what cut it short; any other is waited for, and its
// exit tells whether the job went through.
int PrinterDevices::AwaitCommand(const Command& command) {
  if (command.cutBy != 0) {
    EndProcessGroup(command.pid);
    return command.cutBy;  // the failure that cut it short is the one reported
  }
  const CommandExit ended = AwaitExit(command.pid, [this] { return StopWaiting(); });
  if (ended.stopped) {
    EndProcessGroup(command.pid);
    return Fail(err::kGeneralFailure, stopReason_);
  }
  if (ended.error != 0) return FailWithErrno(ended.error);
  const std::string failure = JobOutcome(ended.waitStatus, command.stderrFd);
  return failure.empty() ? 0 : Fail(err::kGeneralFailure, failure);
}

// A printer that took nothing for the stall limit is a write fault, as a printer
// that timed out was to the BIOS; a command that stalls, or whose wait is cut
// short, is not waited for at the end of its job.
int PrinterDevices::WriteInJob(std::string_view bytes) {
  if (jobFailure_ != 0) return jobFailure_;
  if (OpenIsQueue()) {
    queuedBytes_.append(bytes);
    return 0;
  }
  const int writeError = WriteAll(
      command_ ? command_->pipeFd : fd_, bytes, [this] { return StopWaiting(); }, stallLimit_);
  if (writeError == 0) return 0;
  if (writeError != ETIMEDOUT && writeError != ECANCELED) return FailWithErrno(writeError);
  const int code = writeError == ETIMEDOUT
                       ? Fail(err::kWriteFault, "took no bytes for " + DurationText(stallLimit_))
                       : Fail(err::kGeneralFailure, stopReason_);
  if (command_) command_->cutBy = code;
  return code;
}

std::uint8_t PrinterDevices::Status(int portIndex) {
  if (portIndex < 0 || portIndex >= static_cast<int>(ports_.size())) {
    return printer_status::kUnreachable;
  }
  Port& port = ports_[static_cast<std::size_t>(portIndex)];
  if (!port.statusFile.empty()) return ReadStatusFile(port.statusFile);
  if (IsCommand(port.target)) return printer_status::kReady;
  if (port.queue) return QueueStatusByte(port.queue->State());
  return DeviceStatus(portIndex);
}

// The target as the user gave it, so the operator can tell it again; the
// default file is the one a port with nothing named prints to.
PortDestination PrinterDevices::Destination(int portIndex) const {
  if (portIndex < 0 || portIndex >= static_cast<int>(ports_.size())) return {};
  const Port& port = ports_[static_cast<std::size_t>(portIndex)];
  return {port.target, port.openedAtFirstJob};
}

std::uint8_t PrinterDevices::DeviceStatus(int portIndex) const {
  const std::string& path = ports_[static_cast<std::size_t>(portIndex)].target;
  struct stat info {};
  if (stat(path.c_str(), &info) != 0 || !S_ISCHR(info.st_mode)) return printer_status::kReady;
  const PrinterDeviceKind kind = major(info.st_rdev) == kUsbPrinterMajor
                                     ? PrinterDeviceKind::kUsb
                                     : PrinterDeviceKind::kParallel;
  // The lp driver lets one opener in at a time, so a device that is already open
  // here, under this port's name or another's, is asked through that descriptor.
  struct stat openInfo {};
  const bool useOpen = fd_ >= 0 && fstat(fd_, &openInfo) == 0 && S_ISCHR(openInfo.st_mode) &&
                       openInfo.st_rdev == info.st_rdev;
  const int fd = useOpen ? fd_
                         : OpenRetrying(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                                        0, NeverEnds);
  if (fd < 0) return printer_status::kUnreachable;
  int raw = 0;
  const int result = ioctl(fd, LPGETSTATUS, &raw);
  const int ioctlError = errno;
  if (!useOpen) close(fd);
  if (result == 0) return BiosPrinterStatus(kind, static_cast<std::uint8_t>(raw));
  // A stand-in such as /dev/null has no printer status at all and takes anything.
  return ioctlError == ENOTTY ? printer_status::kReady : printer_status::kUnreachable;
}

// For standard error, where the path, the queue's name or a command's own
// message could otherwise act on the user's terminal.
std::string PrinterDevices::FailureReport() const {
  return EscapedText(lastFailure_);
}

std::string PrinterDevices::FailureReason() const {
  return lastReason_;
}

int PrinterDevices::Fail(int code, std::string_view reason) {
  lastReason_ = std::string(reason);
  if (openPort_ < 0) {
    lastFailure_ = std::string(reason);
    return code;
  }
  const Port& port = OpenPort();
  std::string shown = port.target;
  if (!IsCommand(shown) && !port.queue) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(shown, error);
    if (!error) shown = absolute.string();
  }
  lastFailure_ = port.name + " (" + shown + "): " + std::string(reason);
  return code;
}

int PrinterDevices::FailWithErrno(int errorNumber) {
  return Fail(FailureCode(errorNumber), std::strerror(errorNumber));
}

}  // namespace formpad::printers
