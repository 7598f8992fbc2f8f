#include "printers/process_group.h"

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <charconv>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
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

// Whether a process of the group is still running. The leader itself stays
// a zombie until it is reaped, which kill(-group, 0) cannot tell from a
// living member, so the processes are looked up by their group in /proc.
// Where /proc cannot be read, the group counts as gone.
bool GroupHasLiving(pid_t group) {
  const auto close = [](DIR* directory) { closedir(directory); };
  const std::unique_ptr<DIR, decltype(close)> proc(opendir("/proc"), close);
  if (!proc) return false;
  while (const dirent* entry = readdir(proc.get())) {
    const std::string_view name = entry->d_name;
    if (name.empty() || name.front() < '0' || name.front() > '9') continue;
    std::ifstream statFile("/proc/" + std::string(name) + "/stat");
    std::string stat;
    if (!std::getline(statFile, stat)) continue;
    // "pid (comm) state ppid pgrp ...": comm may hold anything, ')' too.
    const std::size_t afterName = stat.rfind(')');
    if (afterName == std::string::npos || afterName + 2 >= stat.size()) continue;
    const std::string_view rest = std::string_view(stat).substr(afterName + 2);
    const char state = rest.front();
    const std::size_t ppidEnd = rest.find(' ', 2);
    if (ppidEnd == std::string_view::npos) continue;
    pid_t processGroup = 0;
    const std::string_view pgrp = rest.substr(ppidEnd + 1);
    std::from_chars(pgrp.data(), pgrp.data() + pgrp.size(), processGroup);
    if (processGroup == group && state != 'Z' && state != 'X') return true;
  }
  return false;
}

// Waits until nothing of the group runs any longer, or the grace is over.
void GroupEndsWithin(pid_t group, milliseconds grace) {
  const Clock::time_point deadline = Clock::now() + grace;
  while (GroupHasLiving(group) && Clock::now() < deadline) std::this_thread::sleep_for(kWaitSlice);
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
  // The whole group has the grace to tidy up, not only its leader: a helper
  // that traps SIGTERM may need longer than the shell that started it.
  GroupEndsWithin(leader, kTermGrace);
  killpg(leader, SIGKILL);
  leader_.store(-1);
  if (ExitsWithin(leader, kKillGrace)) Reap(leader);
}

}  // namespace formpad::printers
