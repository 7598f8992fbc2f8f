#pragma once

#include <cstdint>
#include <string>
#include <string_view>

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

// Whoever keeps the user company while a print job holds the program up, and
// may give up on the job for them. The devices ask; what the user sees and
// types meanwhile is the watch's.
class PrinterWaitWatch {
 public:
  virtual ~PrinterWaitWatch() = default;
  // Asked every few tens of milliseconds while a job that began half a second
  // ago or more waits for its printer to take bytes or for its command to
  // end; true abandons the job. portName is "LPT1", "LPT2" or "LPT3".
  virtual bool Abandon(std::string_view portName) = 0;
  // The job it was asked about is over: done, failed or abandoned.
  virtual void JobOver() = 0;
};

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
  // What became of print jobs given up on without an answer (the scheduler
  // may have taken them), once whoever took them can tell: a job printed
  // after all, or one cancelled now so it does not. Each is told once; empty
  // when there is nothing to tell. Asks only ports that gave a job up so.
  virtual std::string AbandonedJobNews() { return {}; }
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
