#include "terminal/signals.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <stdexcept>
#include <string>

#include "platform/unique_fd.h"

#ifdef __linux__
#include <linux/kd.h>
#endif

namespace formpad::terminal {

struct Signals::State {
  UniqueFd wakeRead;
  UniqueFd wakeWrite;
  // Crash restoration. The fields are set before they are needed and change
  // rarely; a crash during a change writes a torn reset string at worst.
  std::atomic<int> inputFd{-1};
  std::atomic<int> outputFd{-1};
  std::atomic<int> toneFd{-1};
  std::array<std::atomic<const std::atomic<pid_t>*>, Signals::kCrashGroups> crashGroups{};
  termios savedModes{};
  std::array<char, 256> resetBytes{};
  std::atomic<std::size_t> resetLength{0};
  std::atomic<int> pendingEnd{0};  // SIGTERM or SIGHUP not yet taken
  // Set before a signal's byte goes into the pipe and cleared before the pipe
  // is emptied: until it is taken, a signal shows in one or the other.
  std::atomic<bool> arrived{false};
  std::array<struct sigaction, 32> previous{};
};

namespace {

constexpr std::array kWakeSignals = {SIGTERM, SIGHUP, SIGWINCH, SIGCONT};
constexpr std::array kDroppedSignals = {SIGINT, SIGQUIT, SIGTSTP, SIGPIPE};
// Every other signal whose default is to end the process: the terminal is
// put back before it does.
constexpr std::array kCrashSignals = {SIGSEGV, SIGBUS,  SIGABRT,   SIGFPE,    SIGILL,
                                      SIGTRAP, SIGSYS,  SIGXCPU,   SIGUSR1,   SIGUSR2,
                                      SIGALRM, SIGPROF, SIGVTALRM, SIGSTKFLT, SIGPWR};
// A file size limit makes a printer write fail (EFBIG) instead of ending the program.
constexpr std::array kIgnoredSignals = {SIGXFSZ};

// How long an end signal leaves the program to end on its own: its own
// ending gives a print command half a second and asks a scheduler for
// 0.2 s. One that does not end by then is held up where nothing can reach
// it (a write to a terminal whose reader stopped), and dies of the signal.
constexpr unsigned kEndGraceSeconds = 3;

// A signal handler gets nothing but the signal number, so the state it works
// on has to be reachable from a static: this pointer, set while a Signals
// object lives, is the program's one global.
std::atomic<Signals::State*> gState{nullptr};

void OnWakeSignal(int signalNumber) {
  const int savedErrno = errno;
  if (Signals::State* state = gState.load()) {
    state->arrived.store(true);
    if (signalNumber == SIGTERM || signalNumber == SIGHUP) {
      int none = 0;
      if (state->pendingEnd.compare_exchange_strong(none, signalNumber)) alarm(kEndGraceSeconds);
    }
    const auto byte = static_cast<unsigned char>(signalNumber);
    // A full pipe already holds a wake-up; losing this byte loses nothing
    // but a repeat of a signal already waiting.
    [[maybe_unused]] const ssize_t written = write(state->wakeWrite.Get(), &byte, 1);
  }
  errno = savedErrno;
}

void OnDroppedSignal(int) {}

// The reset bytes go without waiting: a terminal that takes no output
// (its reader stopped) must not hold a dying program for ever.
void RestoreTerminal(Signals::State& state) {
#ifdef __linux__
  if (const int toneFd = state.toneFd.load(); toneFd >= 0) ioctl(toneFd, KIOCSOUND, 0);
#endif
  if (const int outputFd = state.outputFd.load(); outputFd >= 0) {
    const int flags = fcntl(outputFd, F_GETFL);
    if (flags >= 0) fcntl(outputFd, F_SETFL, flags | O_NONBLOCK);
    const std::size_t length = state.resetLength.load();
    [[maybe_unused]] const ssize_t written = write(outputFd, state.resetBytes.data(), length);
  }
  if (const int inputFd = state.inputFd.load(); inputFd >= 0) {
    tcsetattr(inputFd, TCSANOW, &state.savedModes);
  }
}

// A print command must not outlive the program that was waiting for it:
// SIGKILL, as a dying program has no time to give it a gentler end.
void KillJobGroups(Signals::State& state) {
  for (const std::atomic<const std::atomic<pid_t>*>& cell : state.crashGroups) {
    const std::atomic<pid_t>* groupId = cell.load();
    if (groupId == nullptr) continue;
    if (const pid_t group = groupId->load(); group > 0) kill(-group, SIGKILL);
  }
}

// The end of an end signal's grace (SIGALRM, with the signal pending) dies
// of that signal, as the program would have ended of it.
void OnCrash(int signalNumber) {
  if (Signals::State* state = gState.exchange(nullptr)) {
    KillJobGroups(*state);
    RestoreTerminal(*state);
    if (const int end = state->pendingEnd.load(); signalNumber == SIGALRM && end != 0) {
      signalNumber = end;
    }
  }
  // Die of the signal itself, so the parent and any core dump see the real cause.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signalNumber, &fallback, nullptr);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, signalNumber);
  sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  raise(signalNumber);
}

void Install(Signals::State& state, int signalNumber, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  sigaction(signalNumber, &action, &state.previous.at(static_cast<std::size_t>(signalNumber)));
}

void Restore(Signals::State& state, int signalNumber) {
  sigaction(signalNumber, &state.previous.at(static_cast<std::size_t>(signalNumber)), nullptr);
}

// Neither end blocks: a handler must never wait on a full pipe, nor the key
// wait on an empty one. A print command gets neither end.
void MakePipe(Signals::State& state) {
  std::array<int, 2> fds{};
  if (pipe2(fds.data(), O_CLOEXEC | O_NONBLOCK) != 0) {
    throw std::runtime_error("cannot create the signal pipe");
  }
  state.wakeRead.Reset(fds[0]);
  state.wakeWrite.Reset(fds[1]);
}

}  // namespace

Signals::Signals() : state_(std::make_unique<State>()) {
  if (gState.load() != nullptr) throw std::logic_error("signal handling is already set up");
  MakePipe(*state_);
  gState.store(state_.get());
  // No SA_RESTART: a signal that must be acted on should cut a wait short. But
  // SIGCONT comes to a program stopped anywhere, in the middle of a write to the
  // terminal too, which should go on; the key wait's poll is cut short anyway.
  for (const int signalNumber : kWakeSignals) {
    Install(*state_, signalNumber, OnWakeSignal, signalNumber == SIGCONT ? SA_RESTART : 0);
  }
  for (const int signalNumber : kDroppedSignals) {
    Install(*state_, signalNumber, OnDroppedSignal, SA_RESTART);
  }
  for (const int signalNumber : kIgnoredSignals) Install(*state_, signalNumber, SIG_IGN, 0);
  // SA_NODEFER so the re-raise inside the handler takes effect at once.
  for (const int signalNumber : kCrashSignals) {
    Install(*state_, signalNumber, OnCrash, static_cast<int>(SA_NODEFER | SA_RESETHAND));
  }
}

// An end signal's grace ends with the handling it was given.
Signals::~Signals() {
  if (state_->pendingEnd.load() != 0) alarm(0);
  for (const int signalNumber : kCrashSignals) Restore(*state_, signalNumber);
  for (const int signalNumber : kIgnoredSignals) Restore(*state_, signalNumber);
  for (const int signalNumber : kDroppedSignals) Restore(*state_, signalNumber);
  for (const int signalNumber : kWakeSignals) Restore(*state_, signalNumber);
  gState.store(nullptr);
}

int Signals::WakeFd() const {
  return state_->wakeRead.Get();
}

int Signals::PendingEndSignal() const {
  return state_->pendingEnd.load();
}

bool Signals::Arrived() const {
  return state_->arrived.load();
}

ArrivedSignals Signals::Take() {
  state_->arrived.store(false);
  state_->pendingEnd.store(0);
  ArrivedSignals arrived;
  std::array<unsigned char, 64> bytes{};
  for (;;) {
    const ssize_t count = read(state_->wakeRead.Get(), bytes.data(), bytes.size());
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    for (ssize_t i = 0; i < count; ++i) {
      const int signalNumber = bytes[static_cast<std::size_t>(i)];
      if (signalNumber == SIGWINCH) {
        arrived.resized = true;
      } else if (signalNumber == SIGCONT) {
        arrived.continued = true;
      } else if (arrived.endSignal == 0) {
        arrived.endSignal = signalNumber;
      }
    }
  }
  return arrived;
}

void Signals::SetCrashRestore(int inputFd, const termios& savedModes, int outputFd) {
  state_->inputFd.store(-1);
  state_->savedModes = savedModes;
  state_->inputFd.store(inputFd);
  state_->outputFd.store(outputFd);
}

void Signals::SetCrashResetBytes(std::string_view bytes) {
  const std::size_t length = std::min(bytes.size(), state_->resetBytes.size() - 1);
  state_->resetLength.store(0);
  bytes.copy(state_->resetBytes.data(), length);
  state_->resetLength.store(length);
}

void Signals::SetCrashToneFd(int fd) {
  state_->toneFd.store(fd);
}

void Signals::SetCrashGroups(const std::array<const std::atomic<pid_t>*, kCrashGroups>& groupIds) {
  for (std::size_t index = 0; index < groupIds.size(); ++index) {
    state_->crashGroups.at(index).store(groupIds.at(index));
  }
}

void Signals::ClearCrashRestore() {
  state_->inputFd.store(-1);
  state_->outputFd.store(-1);
  state_->resetLength.store(0);
}

}  // namespace formpad::terminal
