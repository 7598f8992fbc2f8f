#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/printer_port.h"
#include "printers/port.h"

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
// the reason "abandoned"; once a scheduler has the job, it may only stop watching
// it, and the job stays open, its end told by News.
//
// Each job begun has a ticket, its number among the devices' jobs from 1, which
// LastJob and News name it by.
//
// A command runs in a process group of its own. One that is cut short (the program
// ending, its job stalled or abandoned) is ended with everything it started: SIGTERM
// to the group, a grace until the whole group has gone (ProcessGroup), then
// SIGKILL to what is left.
//
// A job that ends short of its EndJob (the devices destroyed, closed or opened
// anew in the middle of it, as an exception out of a job does) is given up on:
// nothing of it reaches a print queue, a command's run is ended, and a file is
// cut back to where the job began. What went to a device or a FIFO stays.
//
// Each kind of port is a Port of its own (PathPort, CommandPort, QueuePort);
// these devices choose one for each LPT port, bound its jobs and keep its watch.
class PrinterDevices : public PrinterPorts {
 public:
  // endRequested tells a blocked open, write or wait for a command that the
  // program is asked to end (SIGTERM, SIGHUP, a hang-up): it then fails
  // instead of waiting. The watch, if any, must outlive the devices or be
  // taken away first (SetWaitWatch); it is first asked once a job has kept
  // the program waiting for watchDelay.
  explicit PrinterDevices(const EnvironmentLookup& environment = ProcessEnvironment,
                          std::function<bool()> endRequested = {},
                          std::chrono::milliseconds stallLimit = kPrinterStallLimit,
                          PrinterWaitWatch* watch = nullptr,
                          std::chrono::milliseconds watchDelay = kWatchDelay);
  ~PrinterDevices() override;
  PrinterDevices(const PrinterDevices&) = delete;
  PrinterDevices& operator=(const PrinterDevices&) = delete;

  int Open(std::string_view deviceName) override;
  int Close() override;
  int Write(std::string_view bytes) override;
  void BeginJob(PrintJob job) override;
  int EndJob() override;
  void SetWaitWatch(PrinterWaitWatch* watch) override;
  std::uint8_t Status(int portIndex) override;
  std::string StatusReason(int portIndex) const override;
  JobReceipt LastJob() const override;
  std::vector<JobNews> News(NewsAsk ask) override;
  int FormsPerSheet(int portIndex) const override;
  PortDestination Destination(int portIndex) const override;
  std::string FailureReport() const override;
  std::string FailureReason() const override;

  // Where each port that runs commands keeps the process group id of its job
  // (nullptr for the others), for a crash handler that ends a running job's
  // group when the program itself cannot: every other ending ends it here.
  std::array<const std::atomic<pid_t>*, 3> JobGroupIdCells() const;

 private:
  struct Setting {
    std::string name;               // "LPT1"
    std::string target;             // as named: a path, "|command" or "cups:QUEUE"
    std::string statusFile;         // empty: the status comes from the port
    bool openedAtFirstJob = false;  // the default file, which no one asked for
    std::unique_ptr<Port> port;
    std::string statusReason;  // why the last Status was not ready
  };
  // The last failure, for FailureReport and FailureReason.
  struct Failure {
    std::string where;  // "LPT1 (/dev/usb/lp0): ", "LPT4: ", or empty
    std::string reason;
  };

  // The port the last Open selected; only while one is (openPort_ >= 0).
  Port& SelectedPort() const;
  int WriteInJob(std::string_view bytes);
  void AbortJob();
  void JobOver();
  std::string StopReason();
  bool WatchAbandons();
  // Keeps a failure for FailureReport and FailureReason; the result's code.
  int KeepFailure(const PortResult& result);

  std::array<Setting, 3> settings_;
  int openPort_ = -1;  // index into settings_, -1 when none is open
  bool inJob_ = false;
  PortResult jobStartFailure_;  // why the running job could not start
  Failure lastFailure_;
  std::function<bool()> endRequested_;
  PrinterWaitWatch* watch_;
  std::chrono::milliseconds watchDelay_;
  JobWait wait_;
  std::chrono::steady_clock::time_point jobStart_{};
  int jobsBegun_ = 0;  // the last job's ticket
  JobReceipt lastJob_;
  JobWaitPhase phase_ = JobWaitPhase::kSending;
  bool endCutJob_ = false;  // the program's end cut the running job short
  // When the watch was last asked about the running job; nothing until it is.
  std::optional<std::chrono::steady_clock::time_point> lastWatched_;
};

}  // namespace formpad::printers
