#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <functional>

namespace formpad::printers {

// What a command that is cut short is given: time to go after SIGTERM, and
// after SIGKILL time to be reaped before it is left to init.
inline constexpr std::chrono::milliseconds kTermGrace{500};
inline constexpr std::chrono::milliseconds kKillGrace{500};

// How a wait for a group's leader ended: its wait status, or why there is none.
struct ProcessExit {
  int waitStatus = 0;
  int error = 0;         // the errno of a wait that failed
  bool stopped = false;  // the wait was told to stop; the group runs on
};

// A child process that leads a process group of its own, and the duty to see
// the group gone. Ending it ends everything the child started as well:
// SIGTERM to the group, then SIGKILL to whatever is left after kTermGrace,
// the whole group's grace (a helper may outlive the shell that started it),
// then the leader is reaped. It ends so when it is destroyed, too. It is
// neither copied nor moved, so whoever must end the group in a hurry (a
// crash handler) can keep its address and read Id() at any moment.
class ProcessGroup {
 public:
  ProcessGroup() = default;
  ~ProcessGroup() { End(); }
  ProcessGroup(const ProcessGroup&) = delete;
  ProcessGroup& operator=(const ProcessGroup&) = delete;

  // Takes charge of a child that leads a group of its own, its process id
  // being the group's. A group held before is ended first.
  void Adopt(pid_t leader);
  // The group's id, -1 when there is none. It is given up just before the
  // leader is reaped, so it never names a group that may be another's; a
  // lock-free atomic, so a signal handler may read it.
  pid_t Id() const { return leader_.load(); }
  // Where Id() is kept, for a crash handler that must end the group on its
  // own: the address stays the same for as long as the group object lives.
  const std::atomic<pid_t>* IdCell() const { return &leader_; }
  // Waits for the leader to exit and reaps it, asking stopWaiting every slice,
  // so a stop asked for just before the wait began is not slept through.
  ProcessExit Wait(const std::function<bool()>& stopWaiting);
  // SIGTERM (and SIGCONT, for a member stopped by job control) to the group, a
  // moment to go, then SIGKILL and the reaping. Nothing when there is none.
  void End();

 private:
  std::atomic<pid_t> leader_{-1};
};

static_assert(std::atomic<pid_t>::is_always_lock_free);

}  // namespace formpad::printers
