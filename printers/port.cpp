#include "printers/port.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <thread>

namespace formpad::printers {
namespace {

namespace err = printer_error;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How often a wait for a printer looks whether it is to stop (the program
// ending, the job abandoned): often enough that nobody is held up, seldom
// enough to cost nothing.
constexpr milliseconds kWaitSlice{10};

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

// The program catches and drops SIGPIPE, but a write into a print command that has gone must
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

}  // namespace

PortResult ErrnoResult(int errorNumber) {
  return {FailureCode(errorNumber), std::strerror(errorNumber)};
}

// A printer that took nothing for the stall limit is a write fault, as a
// printer that timed out was to the BIOS.
WriteOutcome WriteAll(int fd, std::string_view bytes, const JobWait& wait) {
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
    if (written == 0) return {ErrnoResult(EIO)};
    const int writeError = errno;
    if (writeError != EINTR && writeError != EAGAIN) return {ErrnoResult(writeError)};
    if (std::string reason = wait.stopReason(); !reason.empty()) {
      return {{err::kGeneralFailure, std::move(reason)}, true};
    }
    if (writeError == EINTR) continue;
    if (Clock::now() - lastProgress >= wait.stallLimit) {
      return {{err::kWriteFault, "took no bytes for " + DurationText(wait.stallLimit)}, true};
    }
    AwaitRoom(fd, pollSaidWritable);
  }
  return {};
}

std::string StatusBitsInWords(std::uint8_t status) {
  using namespace printer_status;
  if (IsReady(status)) return {};
  struct BitWords {
    bool shown;
    std::string_view words;
  };
  // A printer that cannot be reached raises both I/O error and time-out,
  // which is one thing to the operator.
  const bool unreachable = (status & kUnreachable) == kUnreachable;
  const std::array<BitWords, 5> named{{
      {(status & kOutOfPaper) != 0, "out of paper"},
      {(status & kSelected) == 0, "off line"},
      {unreachable, "not answering"},
      {!unreachable && (status & kIoError) != 0, "I/O error"},
      {!unreachable && (status & kTimeOut) != 0, "timed out"},
  }};
  std::string words;
  for (const BitWords& bit : named) {
    if (!bit.shown) continue;
    if (!words.empty()) words += ", ";
    words += bit.words;
  }
  if ((status & kNotBusy) == 0) words += words.empty() ? "busy" : ", busy";
  return "the printer reports: " + words;
}

std::string DurationText(milliseconds duration) {
  const auto count = duration.count();
  if (count % 1000 != 0) return std::to_string(count) + " ms";
  return std::to_string(count / 1000) + (count == 1000 ? " second" : " seconds");
}

}  // namespace formpad::printers
