#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "printers/port.h"
#include "printers/process_group.h"
#include "printers/unique_fd.h"

namespace formpad::printers {

// How much of a failed command's standard error is read for the reason of
// its failure: enough for a line of any spooler's message, and never more,
// however much the command wrote.
inline constexpr std::size_t kCommandMessageLimit = 512;

// A port that pipes each job into a fresh run of a command, through /bin/sh,
// with the job on its standard input. Its output goes to /dev/null, as the
// terminal belongs to the full-screen editor, and its standard error to a file
// with no name: a failed command's reason is the first line there (see
// kCommandMessageLimit), or how it ended when it wrote nothing there.
//
// The command runs in a process group of its own. One that is cut short (its
// job stalled, abandoned or given up on, the program ending) is ended with
// everything it started, see ProcessGroup.
class CommandPort final : public Port {
 public:
  // command: what follows the bar.
  explicit CommandPort(std::string command);

  PortResult Open() override;
  std::uint8_t Status(int /*heldDevice*/) override { return printer_status::kReady; }
  PortResult BeginJob(PrintJob job) override;
  PortResult Write(std::string_view bytes, const JobWait& wait) override;
  PortResult EndJob(const JobWait& wait) override;
  void AbortJob() override;

  // The running job's process group, whose Id() stays readable for as long as
  // the port lives.
  const ProcessGroup& Group() const { return group_; }

 private:
  PortResult Outcome(const JobWait& wait);

  std::string command_;
  ProcessGroup group_;  // the running job's command; none between jobs
  UniqueFd input_;      // the write end of its standard input
  UniqueFd messages_;   // the file its standard error goes to; none: /dev/null
  PortResult cutBy_;    // the failure that cut the job short: ended, not waited for
};

}  // namespace formpad::printers
