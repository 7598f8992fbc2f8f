#include "terminal/printer_devices.h"

#include <fcntl.h>
#include <linux/lp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

extern char** environ;

namespace formpad::terminal {
namespace {

namespace err = printer_error;

constexpr unsigned kUsbPrinterMajor = 180;  // usblp; the parallel lp driver is major 6
constexpr std::size_t kStatusFileLimit = 64;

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

// 0, or the errno of the write that failed. A write interrupted by a request
// to end the program gives up with EINTR rather than waiting on a printer that
// may never take the bytes.
int WriteAll(int fd, std::string_view bytes, const std::function<bool()>& endRequested) {
  while (!bytes.empty()) {
    const ssize_t written = WriteHoldingSigpipe(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR && !endRequested()) continue;
    if (written < 0) return errno;
    if (written == 0) return EIO;
    bytes.remove_prefix(static_cast<std::size_t>(written));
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

// Starts "/bin/sh -c command" reading from a pipe; 0 or an errno. The command's
// output goes to /dev/null, as the terminal belongs to the full-screen editor. It
// gets default signal handling and its own process group, so neither what the
// editor ignores nor a key the user presses at the terminal reaches the spooler.
int SpawnShell(const std::string& command, pid_t& pid, int& pipeFd) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return errno;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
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
    return result;
  }
  pipeFd = fds[1];
  return 0;
}

// Empty when the command succeeded, else why it did not.
std::string JobOutcome(int waitStatus) {
  if (WIFEXITED(waitStatus)) {
    const int code = WEXITSTATUS(waitStatus);
    if (code == 0) return {};
    // sh's own answers for a command it could not find or run.
    if (code == 126 || code == 127) return "command could not be started";
    return "command exited with status " + std::to_string(code);
  }
  const int signal = WTERMSIG(waitStatus);
  return "command ended by signal " + std::to_string(signal) + " (" + strsignal(signal) + ")";
}

std::uint8_t ReadStatusFile(const std::string& path) {
  // Non-blocking, so a FIFO with no writer cannot hang the readiness test.
  const int fd = OpenRetrying(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK, 0, NeverEnds);
  if (fd < 0) return kPrinterUnreachableStatus;
  char buffer[kStatusFileLimit + 1];
  std::size_t length = 0;
  while (length < sizeof buffer) {
    const ssize_t got = read(fd, buffer + length, sizeof buffer - length);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    length += static_cast<std::size_t>(got);
  }
  close(fd);
  if (length > kStatusFileLimit) return kPrinterUnreachableStatus;
  return ParseStatusByte(std::string_view(buffer, length)).value_or(kPrinterUnreachableStatus);
}

}  // namespace

std::uint8_t BiosPrinterStatus(PrinterDeviceKind kind, std::uint8_t deviceStatus) {
  if (kind == PrinterDeviceKind::kUsb) {
    // USB printers report no busy line; a printer that answers is taken as not busy.
    std::uint8_t status = 0x80;
    if (deviceStatus & LP_PSELECD) status |= 0x10;
    if (deviceStatus & LP_POUTPA) status |= 0x20;
    if (!(deviceStatus & LP_PERRORP)) status |= 0x08;
    return status;
  }
  // The BIOS reads the status register the same way: its low three bits are no
  // printer lines (an EPP port's time-out flag, or whatever the chip leaves there),
  // and acknowledge and error are active low on the wire.
  return static_cast<std::uint8_t>((deviceStatus & 0xF8) ^ 0x48);
}

std::optional<std::uint8_t> ParseStatusByte(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n\f\v";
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

std::optional<std::string> ProcessEnvironment(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

PrinterDevices::PrinterDevices(const EnvironmentLookup& environment,
                               std::function<bool()> endRequested)
    : endRequested_(endRequested ? std::move(endRequested) : NeverEnds) {
  for (std::size_t i = 0; i < ports_.size(); ++i) {
    Port& port = ports_[i];
    port.name = "LPT" + std::to_string(i + 1);
    const std::string variable = "FORMPAD_" + port.name;
    port.target = environment(variable).value_or("");
    if (port.target.empty()) port.target = "lpt" + std::to_string(i + 1) + ".prn";
    port.statusFile = environment(variable + "_STATUS").value_or("");
  }
}

PrinterDevices::~PrinterDevices() {
  Close();
}

bool PrinterDevices::OpenIsCommand() const {
  return openPort_ >= 0 && IsCommand(ports_[static_cast<std::size_t>(openPort_)].target);
}

int PrinterDevices::Open(std::string_view deviceName) {
  const int index = PortIndex(deviceName);
  if (index < 0) {
    lastFailure_ = std::string(deviceName) + ": no such printer";
    return err::kFileNotFound;
  }
  Close();
  const std::string& target = ports_[static_cast<std::size_t>(index)].target;
  openPort_ = index;
  if (IsCommand(target)) return 0;
  // A device is written to as it is; anything else is a file that grows.
  struct stat info {};
  const bool device = stat(target.c_str(), &info) == 0 && S_ISCHR(info.st_mode);
  const int flags = device ? O_WRONLY | O_CLOEXEC : O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC;
  fd_ = OpenRetrying(target.c_str(), flags, 0666, endRequested_);
  if (fd_ >= 0) return 0;
  const int code = FailWithErrno(errno);
  openPort_ = -1;
  return code;
}

int PrinterDevices::Close() {
  if (openPort_ < 0) return 0;
  int result = 0;
  if (OpenIsCommand()) {
    if (job_) result = FinishJob();
  } else if (close(fd_) != 0 && errno != EINTR) {
    // Linux has let go of the descriptor even on EINTR; only a real failure counts.
    result = FailWithErrno(errno);
  }
  fd_ = -1;
  openPort_ = -1;
  return result;
}

int PrinterDevices::Write(std::string_view bytes) {
  if (openPort_ < 0) return Fail(err::kGeneralFailure, "no printer is open");
  if (bytes.empty()) return 0;
  if (!OpenIsCommand() || job_) return WriteToPort(bytes);
  const int started = StartJob();
  const int written = started == 0 ? WriteToPort(bytes) : started;
  const int finished = FinishJob();
  return written != 0 ? written : finished;
}

void PrinterDevices::BeginJob() {
  // Bounds inside a running job are part of that job.
  if (OpenIsCommand() && !job_) StartJob();
}

int PrinterDevices::EndJob() {
  return job_ ? FinishJob() : 0;
}

int PrinterDevices::StartJob() {
  job_ = Job{};
  const std::string command = ports_[static_cast<std::size_t>(openPort_)].target.substr(1);
  const int spawnError = SpawnShell(command, job_->pid, job_->pipeFd);
  if (spawnError == 0) return 0;
  job_->startFailed = true;
  return Fail(err::kGeneralFailure,
              std::string("command could not be started (") + std::strerror(spawnError) + ")");
}

int PrinterDevices::FinishJob() {
  const Job job = *job_;
  job_.reset();
  if (job.startFailed) return err::kGeneralFailure;
  close(job.pipeFd);
  if (endRequested_()) return Fail(err::kGeneralFailure, "the program is ending");
  int waitStatus = 0;
  while (waitpid(job.pid, &waitStatus, 0) < 0) {
    // A spooler that hangs must not hold up the end of the program; it is
    // left to finish or fail on its own.
    if (errno != EINTR || endRequested_()) return FailWithErrno(errno);
  }
  const std::string failure = JobOutcome(waitStatus);
  return failure.empty() ? 0 : Fail(err::kGeneralFailure, failure);
}

int PrinterDevices::WriteToPort(std::string_view bytes) {
  if (job_ && job_->startFailed) return err::kGeneralFailure;
  const int writeError = WriteAll(job_ ? job_->pipeFd : fd_, bytes, endRequested_);
  return writeError == 0 ? 0 : FailWithErrno(writeError);
}

std::uint8_t PrinterDevices::Status(int portIndex) {
  if (portIndex < 0 || portIndex >= static_cast<int>(ports_.size())) {
    return kPrinterUnreachableStatus;
  }
  const Port& port = ports_[static_cast<std::size_t>(portIndex)];
  if (!port.statusFile.empty()) return ReadStatusFile(port.statusFile);
  if (IsCommand(port.target)) return kPrinterReadyStatus;
  return DeviceStatus(portIndex);
}

std::uint8_t PrinterDevices::DeviceStatus(int portIndex) const {
  const std::string& path = ports_[static_cast<std::size_t>(portIndex)].target;
  struct stat info {};
  if (stat(path.c_str(), &info) != 0 || !S_ISCHR(info.st_mode)) return kPrinterReadyStatus;
  const PrinterDeviceKind kind = major(info.st_rdev) == kUsbPrinterMajor
                                     ? PrinterDeviceKind::kUsb
                                     : PrinterDeviceKind::kParallel;
  // The lp driver lets one opener in at a time, so a device that is already open
  // here, under this port's name or another's, is asked through that descriptor.
  struct stat openInfo {};
  const bool useOpen = fd_ >= 0 && fstat(fd_, &openInfo) == 0 && S_ISCHR(openInfo.st_mode) &&
                       openInfo.st_rdev == info.st_rdev;
  const int fd =
      useOpen ? fd_ : OpenRetrying(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC, 0, NeverEnds);
  if (fd < 0) return kPrinterUnreachableStatus;
  int raw = 0;
  const int result = ioctl(fd, LPGETSTATUS, &raw);
  const int ioctlError = errno;
  if (!useOpen) close(fd);
  if (result == 0) return BiosPrinterStatus(kind, static_cast<std::uint8_t>(raw));
  // A stand-in such as /dev/null has no printer status at all and takes anything.
  return ioctlError == ENOTTY ? kPrinterReadyStatus : kPrinterUnreachableStatus;
}

std::string PrinterDevices::FailureReport() const {
  return lastFailure_;
}

int PrinterDevices::Fail(int code, std::string_view reason) {
  if (openPort_ < 0) {
    lastFailure_ = std::string(reason);
    return code;
  }
  const Port& port = ports_[static_cast<std::size_t>(openPort_)];
  std::string shown = port.target;
  if (!IsCommand(shown)) {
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

}  // namespace formpad::terminal
