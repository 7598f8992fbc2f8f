#include "printers/process_group.h"

#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

namespace formpad::printers {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How often a wait for a process looks whether it has ended or is to stop.
constexpr milliseconds kWaitSlice{10};

// Whether the process has exited (or is no child to wait for), leaving it
// unreaped.
bool HasExited(pid_t pid) {
  siginfo_t info{};
  int result = 0;
  do {
    result = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
  } while (result != 0 && errno == EINTR);
  return result != 0 || info.si_pid == pid;
}

bool ExitsWithin(pid_t pid, milliseconds grace) {
  const Clock::time_point deadline = Clock::now() + grace;
  while (!HasExited(pid)) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kWaitSlice);
  }
  return true;
}

// The wait status of a process that has exited; 0 when it is no child.
int Reap(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

}  // namespace

void ProcessGroup::Adopt(pid_t leader) {
  End();
  leader_.store(leader);
}

ProcessExit ProcessGroup::Wait(const std::function<bool()>& stopWaiting) {
  const pid_t leader = leader_.load();
  if (leader <= 0) return ProcessExit{0, ECHILD, false};
  for (;;) {
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(leader), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      leader_.store(-1);
      return ProcessExit{0, error, false};
    }
    if (info.si_pid == leader) {
      leader_.store(-1);
      return ProcessExit{Reap(leader), 0, false};
    }
    if (stopWaiting()) return ProcessExit{0, 0, true};
    std::this_thread::sleep_for(kWaitSlice);
  }
}

// The leader is reaped only after the SIGKILL: until then its number, the
// group's, cannot go to another group. A process stuck in the kernel dies when
// it comes out; init reaps it then.
void ProcessGroup::End() {
  const pid_t leader = leader_.load();
  if (leader <= 0) return;
  killpg(leader, SIGTERM);
  killpg(leader, SIGCONT);
  ExitsWithin(leader, kTermGrace);
  killpg(leader, SIGKILL);
  leader_.store(-1);
  if (ExitsWithin(leader, kKillGrace)) Reap(leader);
}

}  // namespace formpad::printers
