#include "printers/path_port.h"

#include <fcntl.h>
#include <linux/lp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <thread>
#include <utility>

namespace formpad::printers {
namespace {

namespace err = printer_error;

constexpr unsigned kUsbPrinterMajor = 180;  // usblp; the parallel lp driver is major 6
constexpr int kDeviceFlags = O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
// A printer file holds every taxpayer ID printed into it: only its owner may
// read it.
constexpr mode_t kPrinterFileMode = 0600;
// How often a job waiting for another writer's lock on its file looks again.
constexpr std::chrono::milliseconds kLockRetry{10};

UniqueFd OpenRetrying(const std::string& path, int flags, mode_t mode,
                      const std::function<bool()>& endRequested) {
  int fd = -1;
  do {
    fd = open(path.c_str(), flags, mode);
  } while (fd < 0 && errno == EINTR && !endRequested());
  return UniqueFd(fd);
}

bool NeverEnds() {
  return false;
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

// A file's size, or nothing for anything that is no regular file.
std::optional<off_t> RegularFileSize(int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return info.st_size;
}

int TruncateTo(int fd, off_t size) {
  int result = 0;
  do {
    result = ftruncate(fd, size);
  } while (result != 0 && errno == EINTR);
  return result == 0 ? 0 : errno;
}

std::string WorkingFolder() {
  std::array<char, PATH_MAX> folder{};
  return getcwd(folder.data(), folder.size()) != nullptr ? std::string(folder.data())
                                                         : std::string();
}

// The system's words for an open that failed and, for the failures the user
// can mend (no such path, no permission), what to look at: the printer and
// the path for a device, and the group a printer device lets write (lp on
// Debian); the folders and the modes of a file, whose path the port's report
// names already; for the default file, the working folder and the setting
// that names a printer instead. Each fits a screen row with a path of usual
// length.
std::string OpenFailureReason(const std::string& path, int error, const std::string& defaultFor,
                              bool device) {
  std::string reason = std::strerror(error);
  const bool missing = error == ENOENT || error == ENOTDIR;
  const bool denied = error == EACCES || error == EPERM;
  if (!missing && !denied) return reason;
  if (!defaultFor.empty()) {
    const std::string folder = WorkingFolder();
    if (missing || folder.empty()) {
      return reason + ": the folder for " + path + " is gone; set " + defaultFor;
    }
    return reason + ": cannot make " + path + " in " + folder + "; set " + defaultFor;
  }
  if (device && missing) return reason + ": check the printer and the path " + path;
  if (device) return reason + ": join the group of " + path + " (lp; see ls -l), log in again";
  // A file is made where it is missing, so only a folder on its path can be.
  if (error == ENOENT) return reason + ": a folder on its path is missing";
  if (missing) return reason;
  return reason + ": ls -l shows who may write it and its folder";
}

// The lp driver lets one opener in at a time, so a device that is already open
// here, under this port's name or another's, is asked through that descriptor.
PortStatus DeviceStatus(const std::string& path, int heldDevice) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0 || !S_ISCHR(info.st_mode)) return {};
  const PrinterDeviceKind kind = DeviceKindOf(info.st_rdev);
  struct stat heldInfo {};
  const bool useHeld = heldDevice >= 0 && fstat(heldDevice, &heldInfo) == 0 &&
                       S_ISCHR(heldInfo.st_mode) && heldInfo.st_rdev == info.st_rdev;
  const UniqueFd own = useHeld ? UniqueFd() : OpenRetrying(path, kDeviceFlags, 0, NeverEnds);
  const int fd = useHeld ? heldDevice : own.Get();
  if (fd < 0) {
    const int error = errno;
    if (error == EACCES || error == EPERM) {
      return {printer_status::kUnreachable, OpenFailureReason(path, error, {}, true)};
    }
    return {printer_status::kUnreachable, path + " cannot be opened: " + std::strerror(error)};
  }
  int raw = 0;
  if (ioctl(fd, LPGETSTATUS, &raw) == 0) {
    return {BiosPrinterStatus(kind, static_cast<std::uint8_t>(raw)), {}};
  }
  // A stand-in such as /dev/null has no printer status at all and takes anything.
  if (errno == ENOTTY) return {};
  return {printer_status::kUnreachable, path + " gives no status: " + std::strerror(errno)};
}

}  // namespace

PrinterDeviceKind DeviceKindOf(dev_t device) {
  return major(device) == kUsbPrinterMajor ? PrinterDeviceKind::kUsb : PrinterDeviceKind::kParallel;
}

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

PathPort::PathPort(std::string path, std::string defaultFor, std::function<bool()> endRequested)
    : path_(std::move(path)),
      defaultFor_(std::move(defaultFor)),
      openedAtFirstJob_(!defaultFor_.empty()),
      endRequested_(std::move(endRequested)) {}

// A port the user named is opened now, so a path that cannot be opened is told
// before anything is typed. The default file, which nobody asked for, waits for
// its first job (Refresh opens it then): a run that prints nothing leaves
// nothing behind, and a working directory that cannot be written to costs the
// print, with its reason, and not the start.
PortResult PathPort::Open() {
  if (openedAtFirstJob_) return {};
  return OpenPath();
}

PortResult PathPort::Close() {
  JobEnded();
  jobFailure_ = {};
  const int closeError = fd_.Close();
  return closeError == 0 ? PortResult{} : ErrnoResult(closeError);
}

PortStatus PathPort::Status(int heldDevice) {
  return DeviceStatus(path_, heldDevice);
}

// A device is written to as it is; anything else is a file that grows. A
// terminal named here must not become the program's controlling one, hence
// O_NOCTTY. A path the user named is followed as given, since devices are
// often links (/dev/usb/lp0 under udev's names); the default file, which
// nobody named, is never a link, so one planted in a shared working folder
// cannot send the forms elsewhere.
PortResult PathPort::OpenPath() {
  struct stat info {};
  const bool exists = stat(path_.c_str(), &info) == 0;
  int flags = kDeviceFlags;
  if (!exists || !S_ISCHR(info.st_mode)) flags |= O_APPEND | O_CREAT;
  if (openedAtFirstJob_) flags |= O_NOFOLLOW;
  UniqueFd fd = OpenRetrying(path_, flags, kPrinterFileMode, endRequested_);
  if (!fd.Valid()) {
    const int openError = errno;
    // Linux's answer for a FIFO that nobody has open for reading.
    if (openError == ENXIO && exists && S_ISFIFO(info.st_mode)) {
      return {err::kNotReady, "no reader on the FIFO"};
    }
    if (openError == ELOOP && openedAtFirstJob_) {
      return {err::kAccessDenied, path_ + " is a symbolic link, which is not followed"};
    }
    const bool device = (exists && S_ISCHR(info.st_mode)) || path_.starts_with("/dev/");
    return {ErrnoResult(openError).code, OpenFailureReason(path_, openError, defaultFor_, device)};
  }
  if (IsProgramsTerminal(fd.Get())) return {err::kAccessDenied, "the program's own terminal"};
  fd_ = std::move(fd);
  return {};
}

// A job must not go into a file that was deleted or rotated away, where nobody
// would find it, nor into a FIFO whose reader has gone, where it would fail
// anyway; either is opened afresh at the path, and a path that cannot be
// opened fails the job with its reason.
PortResult PathPort::Refresh() {
  if (fd_.Valid() && StillLeadsToFd()) return {};
  fd_.Reset();
  return OpenPath();
}

// A file or FIFO must still be the one the path names, and a FIFO must still have
// a reader (its write end polls as an error once the last one has gone). A device
// is taken as it is.
bool PathPort::StillLeadsToFd() const {
  struct stat opened {};
  if (fstat(fd_.Get(), &opened) != 0) return false;
  if (!S_ISREG(opened.st_mode) && !S_ISFIFO(opened.st_mode)) return true;
  struct stat named {};
  if (stat(path_.c_str(), &named) != 0 || named.st_dev != opened.st_dev ||
      named.st_ino != opened.st_ino) {
    return false;
  }
  if (!S_ISFIFO(opened.st_mode)) return true;
  pollfd watched{fd_.Get(), POLLOUT, 0};
  return poll(&watched, 1, 0) >= 0 && (watched.revents & POLLERR) == 0;
}

PortResult PathPort::BeginJob(PrintJob /*job*/, int /*ticket*/) {
  jobFailure_ = {};
  jobWritten_ = 0;
  JobEnded();
  PortResult refreshed = Refresh();
  fileJob_ = refreshed.code == 0 && RegularFileSize(fd_.Get()).has_value();
  return refreshed;
}

// A job to a file holds the file's lock from its first byte to its end, so
// two programs that lock (another formpad among them) never mix their forms
// or cut each other's; where the job starts is known only once it has the
// lock. Another writer's lock is waited for as a printer that takes no bytes
// is: for the stall limit at most, and the watch may give the wait up.
PortResult PathPort::LockForJob(const JobWait& wait) {
  if (!fileJob_ || jobStartSize_) return {};
  const auto start = std::chrono::steady_clock::now();
  constexpr int kReopenings = 3;
  for (int reopened = 0;;) {
    if (flock(fd_.Get(), LOCK_EX | LOCK_NB) == 0) {
      locked_ = true;
      // The wait may have outlasted the file: a rotation moves the job to
      // the file the path names now.
      if (StillLeadsToFd() || ++reopened > kReopenings) break;
      Unlock();
      if (PortResult refreshed = Refresh(); refreshed.code != 0) return refreshed;
      continue;
    }
    // A filesystem that keeps no locks (NFS without its lock service) is
    // written to as it was before jobs took locks.
    if (errno == ENOLCK || errno == EOPNOTSUPP || errno == EINVAL) break;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return ErrnoResult(errno);
    if (std::string stop = wait.stopReason(); !stop.empty()) return {err::kGeneralFailure, stop};
    if (std::chrono::steady_clock::now() - start >= wait.stallLimit) {
      return {err::kWriteFault,
              "another program holds " + path_ + " locked for " + DurationText(wait.stallLimit)};
    }
    std::this_thread::sleep_for(kLockRetry);
  }
  jobStartSize_ = RegularFileSize(fd_.Get()).value_or(0);
  return {};
}

void PathPort::Unlock() {
  if (locked_) flock(fd_.Get(), LOCK_UN);
  locked_ = false;
}

void PathPort::JobEnded() {
  Unlock();
  jobStartSize_.reset();
  fileJob_ = false;
}

PortResult PathPort::Write(std::string_view bytes, const JobWait& wait) {
  if (jobFailure_.code != 0) return jobFailure_;
  if (PortResult locked = LockForJob(wait); locked.code != 0) {
    jobFailure_ = locked;
    return locked;
  }
  WriteOutcome written = WriteAll(fd_.Get(), bytes, wait);
  if (written.result.code == 0) {
    jobWritten_ += static_cast<off_t>(bytes.size());
    return {};
  }
  return TakeBack(std::move(written.result), bytes.size());
}

PortResult PathPort::EndJob(const JobWait& /*wait*/) {
  JobEnded();
  return std::exchange(jobFailure_, {});
}

void PathPort::AbortJob() {
  if (jobStartSize_ && FileEndsWithThisJob(0)) TruncateTo(fd_.Get(), *jobStartSize_);
  JobEnded();
  jobFailure_ = {};
}

// The job's bytes are the file's last ones only while its size is the size
// at the job's start and what the job wrote, the unfinished write's part at
// most: another writer that appended meanwhile, or a rotation that emptied
// the file, would lose its data to a cut, or get a file extended with zeros.
bool PathPort::FileEndsWithThisJob(std::size_t unfinishedWrite) const {
  const std::optional<off_t> size = RegularFileSize(fd_.Get());
  if (!size || !jobStartSize_) return false;
  const off_t least = *jobStartSize_ + jobWritten_;
  return *size >= least && *size <= least + static_cast<off_t>(unfinishedWrite);
}

// The part of a failed job that a file took is cut off again, so the next job
// starts where this one did and every form in the file is whole. A file that
// cannot be cut, or that changed under the job, keeps the part, and the
// reason says so.
PortResult PathPort::TakeBack(PortResult failure, std::size_t unfinishedWrite) {
  if (!jobStartSize_) return failure;
  if (!FileEndsWithThisJob(unfinishedWrite)) {
    failure.reason += " (the file changed meanwhile, so the start of the failed form may be in it)";
  } else if (const int error = TruncateTo(fd_.Get(), *jobStartSize_); error != 0) {
    failure.reason +=
        std::string(" (the part already written stays in the file: ") + std::strerror(error) + ")";
  }
  jobFailure_ = failure;
  return failure;
}

}  // namespace formpad::printers
