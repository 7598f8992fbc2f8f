#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/printer_port.h"

namespace formpad::printers {

// How an operation on a port went: 0 or a printer failure code, and for a
// failure its reason, in the system's or the printer's own words.
struct PortResult {
  int code = 0;
  std::string reason;
};

// A port's BIOS status byte, and why it is not ready when it is not: empty
// to let the devices say what the byte's bits mean.
struct PortStatus {
  std::uint8_t byte = printer_status::kReady;
  std::string reason;
};

// What a port may wait for in a job, and for how long: a printer that takes no
// bytes, a command that does not end, a scheduler that does not answer.
struct JobWait {
  // Asked every few milliseconds of a wait: empty to go on waiting, else why
  // the wait stops ("abandoned", "the program is ending").
  std::function<std::string()> stopReason;
  // How long a printer may take no bytes before its job fails.
  std::chrono::milliseconds stallLimit;
  // Called when the job's scheduler has taken it and the wait is for word
  // of how it went: the watch then offers to stop watching, not to abandon.
  std::function<void()> nowWatching = [] {};
};

// One kind of printer behind an LPT port: a path (a device, a file or a
// FIFO), a command, or a print queue. The devices select one at a time and
// bound its jobs; the port knows how its kind is written to and asked.
//
// A job runs from BeginJob to EndJob or AbortJob. EndJob hands the printer
// what it has not got yet and tells whether the job went through. AbortJob
// gives the job up so that nothing more of it, and where the kind allows,
// nothing of it at all, is printed; it asks nobody and waits for nothing but
// a command's going.
class Port {
 public:
  virtual ~Port() = default;
  Port() = default;
  Port(const Port&) = delete;
  Port& operator=(const Port&) = delete;

  // The port is selected: what can be tried before a job is tried now.
  virtual PortResult Open() = 0;
  // The port is let go of, between jobs.
  virtual PortResult Close() { return {}; }
  // The BIOS status byte. heldDevice is a printer device the program already
  // has open (the selected port's, see HeldDevice), or -1.
  virtual PortStatus Status(int heldDevice) = 0;
  // The printer device this port holds open, or -1.
  virtual int HeldDevice() const { return -1; }

  // Where a port that runs a process group for its jobs keeps the group's id
  // (see ProcessGroup::IdCell); nullptr for a port that runs none.
  virtual const std::atomic<pid_t>* JobGroupIdCell() const { return nullptr; }

  // ticket is the devices' number for the job, which its news is told by.
  virtual PortResult BeginJob(PrintJob job, int ticket) = 0;
  virtual PortResult Write(std::string_view bytes, const JobWait& wait) = 0;
  virtual PortResult EndJob(const JobWait& wait) = 0;
  virtual void AbortJob() = 0;

  // What is known of the last job, from its EndJob on (the ticket is the
  // devices' to fill in): a job a scheduler still has is open.
  virtual JobReceipt LastJob() const { return {}; }
  // Word of the port's open jobs, as PrinterPorts::News, asked until the
  // deadline at most, which all ports of one ask share.
  virtual std::vector<JobNews> News(NewsAsk /*ask*/,
                                    std::chrono::steady_clock::time_point /*deadline*/) {
    return {};
  }

  // How many forms one sheet of the port's paper holds, as its last Status
  // found: 0 for continuous forms, where each form follows the last.
  virtual int FormsPerSheet() const { return 0; }
};

// A failure known by its errno, with the code a PC's printer service gives for
// it and the system's words.
PortResult ErrnoResult(int errorNumber);

// How a write of bytes into a descriptor went.
struct WriteOutcome {
  PortResult result;
  // The printer took no bytes for the stall limit, or the wait was told to
  // stop: the failure is the wait's, not the printer's answer.
  bool cutShort = false;
};

// Writes every byte into a descriptor that does not block, waiting while the
// printer takes none, for at most the stall limit (a write fault) or until the
// wait is told to stop (a general failure with its reason).
WriteOutcome WriteAll(int fd, std::string_view bytes, const JobWait& wait);

// The bits of a status byte that keep its printer from being ready, in words:
// "out of paper, off line"; empty for a ready byte.
std::string StatusBitsInWords(std::uint8_t status);

// "100 ms", "1 second", "5 seconds".
std::string DurationText(std::chrono::milliseconds duration);

// Blanks, as a printer setting or a command's message may have around it.
inline constexpr std::string_view kBlanks = " \t\r\n\f\v";

}  // namespace formpad::printers
