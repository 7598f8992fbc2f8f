#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace formpad {

// Failure codes of the printer devices, as the run-time reports them.
namespace printer_error {
inline constexpr int kFileNotFound = 2;
inline constexpr int kPathNotFound = 3;
inline constexpr int kTooManyOpenFiles = 4;
inline constexpr int kAccessDenied = 5;
inline constexpr int kNotReady = 152;
inline constexpr int kOutOfPaper = 159;
inline constexpr int kWriteFault = 160;
inline constexpr int kGeneralFailure = 162;
}  // namespace printer_error

// The bits of the BIOS printer status byte (INT 17h), as every port reports
// them whatever stands behind it; bits 1 and 2 mean nothing.
namespace printer_status {
inline constexpr std::uint8_t kNotBusy = 0x80;
inline constexpr std::uint8_t kAcknowledge = 0x40;
inline constexpr std::uint8_t kOutOfPaper = 0x20;
inline constexpr std::uint8_t kSelected = 0x10;
inline constexpr std::uint8_t kIoError = 0x08;
inline constexpr std::uint8_t kTimeOut = 0x01;
// The bits the readiness test looks at, and what they hold on a printer that
// is ready: not busy and selected, with no fault.
inline constexpr std::uint8_t kReadyMask = kNotBusy | kOutOfPaper | kSelected | kIoError | kTimeOut;
inline constexpr std::uint8_t kReady = kNotBusy | kSelected;
static_assert(kReadyMask == 0xB9 && kReady == 0x90, "the BIOS's own mask and value");
// What the BIOS gives for a printer it cannot reach.
inline constexpr std::uint8_t kUnreachable = kIoError | kTimeOut;

constexpr bool IsReady(std::uint8_t status) {
  return (status & kReadyMask) == kReady;
}
}  // namespace printer_status

// What a print job is, so that a spooler can show it by name.
enum class PrintJob { kForm, kAlignmentPattern, kFeed };

constexpr std::string_view PrintJobTitle(PrintJob job) {
  switch (job) {
    case PrintJob::kForm:
      return "formpad form";
    case PrintJob::kAlignmentPattern:
      return "formpad alignment pattern";
    case PrintJob::kFeed:
      return "formpad feed";
  }
  return "formpad";
}

// What a job that holds the program up is waiting for: its printer or
// scheduler to take it, which Esc gives up on, or, once a scheduler has it,
// word of how it went, which Esc stops waiting for (the job goes on, and
// its end is told later).
enum class JobWaitPhase { kSending, kWatching };

// Whoever keeps the user company while a print job holds the program up, and
// may give up on the job for them. The devices ask; what the user sees and
// types meanwhile is the watch's.
class PrinterWaitWatch {
 public:
  virtual ~PrinterWaitWatch() = default;
  // Asked every few tens of milliseconds while a job that began half a second
  // ago or more waits for its printer to take bytes or for its command to
  // end, or is watched once its scheduler took it; true gives the job up, or
  // the watching of it. portName is "LPT1", "LPT2" or "LPT3".
  virtual bool Abandon(std::string_view portName, JobWaitPhase phase) = 0;
  // The job it was asked about is over: done, failed or abandoned.
  virtual void JobOver() = 0;
};

// What became of a print job, as far as is known: a job a print scheduler
// has, or may have, is open until it tells how the job ended; one that
// vanished from its list before it told is unknown.
enum class JobFate { kOpen, kPrinted, kFailed, kUnknown };

// What the devices know of the last job once its EndJob has returned.
struct JobReceipt {
  int ticket = 0;       // the job's number among the devices' jobs, from 1; 0: no job
  std::string jobName;  // the scheduler's name for it ("job 17"), or empty
  bool open = false;    // its end is not known yet: JobNews will tell it
  // Where it went, when the port's name does not say: "cups:epson" for a
  // job to the default destination ("cups:"); else empty.
  std::string place = {};
  // It failed, but may have printed all the same, and nobody can tell: a
  // command ended with the program may have handed the job on already.
  bool unknown = false;
};

// Word of a job that was open, by its ticket.
struct JobNews {
  int ticket = 0;
  JobFate fate = JobFate::kOpen;
  // What the operator is told of it, in the port's or the scheduler's own
  // words; empty for a job that simply printed, which is told of no more.
  std::string words;
};

// Whether asking for news may wait for a print scheduler now, or only when
// it is due (a few seconds since the last ask), as at each key wait.
enum class NewsAsk { kNow, kIfDue };

// Where a port prints, as the operator would name it.
struct PortDestination {
  // The file that stands in for a printer nobody named ("lpt1.prn" in the
  // working directory), or the printer as it was named: a path, "|command",
  // "cups:QUEUE" or "cups:". The bytes of a named one come from outside the
  // program, so whoever shows them must make them fit to be shown first.
  std::string where;
  bool defaultFile = false;  // where is that stand-in file
  friend bool operator==(const PortDestination&, const PortDestination&) = default;
};

// The three printer devices LPT1..LPT3 and the BIOS printer service. One
// device is open at a time, as the program's printer stream. Every write hands
// its bytes to the device before it returns. Results are 0 or a failure code.
class PrinterPorts {
 public:
  virtual ~PrinterPorts() = default;
  // deviceName is "LPT1", "LPT2" or "LPT3".
  virtual int Open(std::string_view deviceName) = 0;
  virtual int Close() = 0;
  virtual int Write(std::string_view bytes) = 0;
  // A print job's bounds, so a spooler gets one job at a time.
  virtual void BeginJob(PrintJob /*job*/) {}
  virtual int EndJob() { return 0; }
  // Who watches a job that holds the program up, from now on; nullptr for
  // nobody. A watch taken away in the middle of a job it was asked about is
  // told then that the job is over, and hears nothing more of it, so it may
  // go as soon as this returns. Ports that never hold the program up need
  // no watch.
  virtual void SetWaitWatch(PrinterWaitWatch* /*watch*/) {}
  // BIOS status byte of port index 0..2.
  virtual std::uint8_t Status(int portIndex) = 0;
  // Why the last Status of port index 0..2 was not ready, in words the
  // operator can act on; empty when it was ready or nobody knows. Its bytes
  // may come from outside the program, as FailureReason's do.
  virtual std::string StatusReason(int /*portIndex*/) const { return {}; }
  // The last job's ticket and what is known of it, from its EndJob (or its
  // abort) until the next job begins.
  virtual JobReceipt LastJob() const { return {}; }
  // Word of jobs that were open, once whoever has them can tell: a job
  // ended badly, printed, or (one given up on without an answer) printed
  // after all or cancelled now so it does not. Each end is told once.
  // Asks only ports with open jobs; a print scheduler is asked for a few
  // hundred milliseconds at most, and with kIfDue no more than every few
  // seconds.
  virtual std::vector<JobNews> News(NewsAsk /*ask*/) { return {}; }
  // How many forms one sheet of port index 0..2's paper holds, as its last
  // Status found: 0 for continuous forms, which follow each other with no
  // sheet to place them on (a device, a file, a command, a raw queue); a
  // queue with a driver prints each job on a sheet of its own. Asking never
  // reaches the printer or a print scheduler.
  virtual int FormsPerSheet(int /*portIndex*/) const { return 0; }
  // Where port index 0..2 prints, whether it is open or not. Asking never
  // reaches the printer or a print scheduler.
  virtual PortDestination Destination(int portIndex) const = 0;
  // A readable account of the last failure, for standard error: port, where
  // it goes, and why, with control bytes escaped (EscapedText).
  virtual std::string FailureReport() const { return {}; }
  // Why the last failure happened, alone: no port, no target. Its bytes come
  // from outside the program (a command's message, the system's error text),
  // so whoever shows it must make it fit to be shown first.
  virtual std::string FailureReason() const { return {}; }
};

}  // namespace formpad
