#pragma once

#include <sys/types.h>
#include <termios.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <memory>
#include <string_view>

namespace formpad::terminal {

// What the signals that matter to a waiting program asked for since the last look.
struct ArrivedSignals {
  bool resized = false;    // SIGWINCH
  bool continued = false;  // SIGCONT: the program was stopped and goes on
  int endSignal = 0;       // SIGTERM or SIGHUP, 0 for neither
};

// The process's signal handling while the editor runs. SIGTERM, SIGHUP,
// SIGWINCH and SIGCONT are written into a pipe that the key wait polls, so they
// are acted on by ordinary code at the next wake-up and never inside a handler.
// SIGINT, SIGQUIT, SIGTSTP and SIGPIPE are caught and dropped: caught rather
// than ignored, so that a printer command started by the program gets its
// default dispositions back at exec. The program cannot be stopped from the
// keyboard, then; a SIGSTOP from outside still stops it, and SIGCONT tells it
// to take its terminal back. A crash restores the terminal as far as a signal
// handler can, kills a print job's process group, then dies of the signal as
// it would have.
//
// Build it before the terminal is set up: ncurses installs handlers of its own
// for signals it finds at their default, and those would end the program
// behind the exit handlers' backs. One instance at a time.
class Signals {
 public:
  Signals();
  ~Signals();
  Signals(const Signals&) = delete;
  Signals& operator=(const Signals&) = delete;

  // Readable when a signal has arrived.
  int WakeFd() const;
  // A signal has arrived since the last Take(). Asks memory, not the pipe,
  // so a key that comes with no signal costs no read of an empty pipe.
  bool Arrived() const;
  // Empties the pipe.
  ArrivedSignals Take();
  // SIGTERM or SIGHUP arrived and has not been taken yet; 0 for neither. Safe to
  // ask from a loop that retries an interrupted system call.
  int PendingEndSignal() const;

  // What a crash writes to the terminal and which modes it puts back.
  void SetCrashRestore(int inputFd, const termios& savedModes, int outputFd);
  // Bytes that reset the terminal's attributes and cursor; at most 255 are kept.
  void SetCrashResetBytes(std::string_view bytes);
  // A console tone generator to silence on a crash; -1 for none.
  void SetCrashToneFd(int fd);
  // Where a print job's process group id is kept (0 or less: none running):
  // a crash kills the group, which the program, dying, cannot end itself.
  // Up to kCrashGroups of them; each must outlive this object or be cleared.
  static constexpr std::size_t kCrashGroups = 3;
  void SetCrashGroups(const std::array<const std::atomic<pid_t>*, kCrashGroups>& groupIds);
  // The terminal is back in its own modes: a crash has nothing to undo.
  void ClearCrashRestore();

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace formpad::terminal
