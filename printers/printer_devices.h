#pragma once

#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/printer_port.h"
#include "printers/cups_queue.h"

namespace formpad::printers {

// How long a printer may take no bytes before its job fails with a write fault.
inline constexpr std::chrono::milliseconds kPrinterStallLimit{5000};

// How long a question to the print scheduler may wait for its answer: the
// readiness test, and the check of a queue at start-up and at selection.
inline constexpr std::chrono::milliseconds kSchedulerTimeout{2000};

// How long a job runs before its wait is watched, and how often the watch is
// asked after that: a job that holds the program up for longer than a moment
// is told of, and can be given up on within a blink.
inline constexpr std::chrono::milliseconds kWatchDelay{500};
inline constexpr std::chrono::milliseconds kWatchInterval{50};

// How much of a failed command's standard error is read for the reason of
// its failure: enough for a line of any spooler's message, and never more,
// however much the command wrote.
inline constexpr std::size_t kCommandMessageLimit = 512;

// The two kinds of printer device Linux reports a status byte for (LPGETSTATUS).
enum class PrinterDeviceKind {
  kParallel,  // /dev/lpN: the port's raw status register
  kUsb,       // /dev/usb/lpN: the printer class "port status" byte
};

// The BIOS printer status byte for a device's own status byte.
std::uint8_t BiosPrinterStatus(PrinterDeviceKind kind, std::uint8_t deviceStatus);

// A status byte written as a C integer (0x90, 144, 0220), blanks around it allowed;
// nothing for anything else, a value above 255 included.
std::optional<std::uint8_t> ParseStatusByte(std::string_view text);

// Looks up a setting by name; nothing when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view)>;

// The process environment, read when called.
std::optional<std::string> ProcessEnvironment(std::string_view name);

// LPT1..LPT3 on a Linux machine. FORMPAD_LPTn names where port n goes: a path (a
// printer device, or a file that is appended to), "cups:QUEUE" (a CUPS queue, each
// job one raw CUPS job; "cups:" alone is the default destination, and the queue's
// state is the port's status), or "|command", run through /bin/sh once per print
// job with the job on its standard input. Unset, empty or only blanks, port n
// appends to lptn.prn in the working directory, which is opened (and so created)
// only at the port's first job: a run that prints nothing leaves no file, and a
// working directory that cannot be written to fails the job, not the start.
// FORMPAD_LPTn_STATUS may name a file holding the port's status byte, read at
// every status request.
//
// A failed command's reason is the first line of what it wrote to its standard
// error (see kCommandMessageLimit), or how it ended when it wrote nothing there.
//
// No port can hold the program up: paths are opened without waiting (a FIFO with no
// reader fails at once), a printer that takes no bytes for the stall limit fails its
// job, and a command's job is waited for only until the program is asked to end.
// The program's own terminal is refused as a printer, and so is a bar with no
// command after it.
//
// Every job is bounded, and a write outside BeginJob()/EndJob() is a job of its own,
// so no bytes wait in the program for a job that may never end. Before each job a
// path port makes sure it still writes where its path leads: a file deleted or
// rotated away is created afresh, a FIFO whose reader went is opened again.
//
// A job that keeps the program waiting for longer than kWatchDelay is watched: the
// watch, when there is one, may abandon it, which fails the job with code 162 and
// the reason "abandoned".
//
// A command runs in a process group of its own. One that is cut short (the program
// ending, its job stalled or abandoned) is ended with everything it started: SIGTERM
// to the group, then SIGKILL. Destroying the devices in the middle of a job cuts it
// short.
class PrinterDevices : public PrinterPorts {
 public:
  // endRequested tells a blocked open, write or wait for a command that the
  // program is asked to end (SIGTERM, SIGHUP, a hang-up): it then fails
  // instead of waiting. The watch, if any, must outlive the devices.
  explicit PrinterDevices(const EnvironmentLookup& environment = ProcessEnvironment,
                          std::function<bool()> endRequested = {},
                          std::chrono::milliseconds stallLimit = kPrinterStallLimit,
                          PrinterWaitWatch* watch = nullptr);
  ~PrinterDevices() override;
  PrinterDevices(const PrinterDevices&) = delete;
  PrinterDevices& operator=(const PrinterDevices&) = delete;

  int Open(std::string_view deviceName) override;
  int Close() override;
  int Write(std::string_view bytes) override;
  void BeginJob(PrintJob job) override;
  int EndJob() override;
  std::uint8_t Status(int portIndex) override;
  PortDestination Destination(int portIndex) const override;
  std::string FailureReport() const override;
  std::string FailureReason() const override;

 private:
  struct Port {
    std::string name;                // "LPT1"
    std::string target;              // a path, or "|command"
    std::string statusFile;          // empty: the status comes from the target
    bool openedAtFirstJob = false;   // the default file, which no one asked for
    std::optional<CupsQueue> queue;  // for a "cups:" target
  };
  struct Command {
    pid_t pid = -1;     // the shell, and the number of its process group
    int pipeFd = -1;    // the write end of its standard input
    int stderrFd = -1;  // the file its standard error goes to; -1: /dev/null
    int cutBy = 0;      // the failure that cut the job short: ended, not waited for
  };

  const Port& OpenPort() const;
  bool OpenIsCommand() const;
  bool OpenIsQueue() const;
  int OpenTarget();
  int OpenPath();
  int CheckCommand();
  int CheckQueue();
  int PrintToQueue();
  int RefreshPath();
  bool PathStillLeadsToFd() const;
  void CloseFd();
  int StartCommand();
  int FinishCommand();
  int AwaitCommand(const Command& command);
  int WriteInJob(std::string_view bytes);
  bool StopWaiting();
  bool WatchAbandons();
  std::uint8_t DeviceStatus(int portIndex) const;
  int Fail(int code, std::string_view reason);
  int FailWithErrno(int errorNumber);

  std::array<Port, 3> ports_;
  int openPort_ = -1;  // index into ports_, -1 when none is open
  int fd_ = -1;        // the open path port's descriptor; -1 after a failed refresh
  bool inJob_ = false;
  int jobFailure_ = 0;  // why the running job could not start, 0 when it could
  PrintJob job_ = PrintJob::kForm;
  std::string queuedBytes_;  // a queue's job, handed to the scheduler whole at its end
  std::optional<Command> command_;
  std::string lastFailure_;
  std::string lastReason_;  // the reason alone, as lastFailure_ ends
  std::function<bool()> endRequested_;
  std::chrono::milliseconds stallLimit_;
  PrinterWaitWatch* watch_;
  std::chrono::steady_clock::time_point jobStart_{};
  // When the watch was last asked about the running job; nothing until it is.
  std::optional<std::chrono::steady_clock::time_point> lastWatched_;
  std::string stopReason_;  // why the last wait was cut short
};

}  // namespace formpad::printers
