#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/unique_fd.h"
#include "printers/port.h"
#include "printers/process_group.h"

namespace formpad::printers {

// How much of a failed command's standard error is read for the reason of
// its failure: enough for a line of any spooler's message, and never more,
// however much the command wrote.
inline constexpr std::size_t kCommandMessageLimit = 512;

// How much of a command's standard error is kept at all; the rest is read and
// dropped, so a command that writes without end costs no memory beyond it.
inline constexpr std::size_t kCommandStderrLimit = 64 * 1024;

// The first line of what a command wrote to its standard error that is more
// than blanks, without the blanks around it; empty when there is none. Only the
// first kCommandMessageLimit bytes are looked at, so a line cut there stays cut.
std::string FirstMessageLine(std::string_view text);

// A port that pipes each job into a fresh run of a command, through /bin/sh,
// with the job on its standard input. Its output goes to /dev/null, as the
// terminal belongs to the full-screen editor, and its standard error to a pipe
// the port reads whenever the job waits, keeping the first kCommandStderrLimit
// bytes: a failed command's reason is the first line there (see
// kCommandMessageLimit), or how it ended when it wrote nothing there.
//
// The command runs in a session of its own, without a controlling terminal,
// so /dev/tty fails for it: it can neither draw on the editor's screen nor
// wait for keys from it. Its session is a process group of its own. One that
// is cut short (its job stalled, abandoned or given up on, the program
// ending) is ended with everything it started, see ProcessGroup.
class CommandPort final : public Port {
 public:
  // command: what follows the bar.
  explicit CommandPort(std::string command);

  PortResult Open() override;
  PortStatus Status(int /*heldDevice*/) override { return {}; }
  PortResult BeginJob(PrintJob job, int ticket) override;
  PortResult Write(std::string_view bytes, const JobWait& wait) override;
  PortResult EndJob(const JobWait& wait) override;
  void AbortJob() override;

  // The running job's process group, whose Id() stays readable for as long as
  // the port lives.
  const ProcessGroup& Group() const { return group_; }
  const std::atomic<pid_t>* JobGroupIdCell() const override { return group_.IdCell(); }

 private:
  PortResult Outcome(const JobWait& wait);
  // The wait, reading the command's standard error in every slice of it, so
  // that a command that writes much there is never held up by a full pipe.
  JobWait Draining(const JobWait& wait);
  void DrainMessages();
  void EndRun();

  std::string command_;
  ProcessGroup group_;  // the running job's command; none between jobs
  UniqueFd input_;      // the write end of its standard input
  UniqueFd messages_;   // the read end of its standard error; none: /dev/null
  std::string kept_;    // the first kCommandStderrLimit bytes read from it
  PortResult cutBy_;    // the failure that cut the job short: ended, not waited for
};

}  // namespace formpad::printers
