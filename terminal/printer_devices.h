#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/printer_port.h"

namespace formpad::terminal {

// The status byte the BIOS gives for a printer it cannot reach: I/O error and time-out.
inline constexpr std::uint8_t kPrinterUnreachableStatus = 0x09;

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
// printer device, or a file that is appended to), or "|command", run through /bin/sh
// once per print job with the job on its standard input. Unset or empty, port n
// appends to lptn.prn in the working directory. FORMPAD_LPTn_STATUS may name a file
// holding the port's status byte, read at every status request.
//
// A write to a command port outside BeginJob()/EndJob() is a job of its own, so no
// bytes wait in the program for a job that may never end.
class PrinterDevices : public PrinterPorts {
 public:
  // endRequested tells a blocked open, write or wait for a command that the
  // program is asked to end (SIGTERM, SIGHUP): it then fails instead of waiting.
  explicit PrinterDevices(const EnvironmentLookup& environment = ProcessEnvironment,
                          std::function<bool()> endRequested = {});
  ~PrinterDevices() override;
  PrinterDevices(const PrinterDevices&) = delete;
  PrinterDevices& operator=(const PrinterDevices&) = delete;

  int Open(std::string_view deviceName) override;
  int Close() override;
  int Write(std::string_view bytes) override;
  void BeginJob() override;
  int EndJob() override;
  std::uint8_t Status(int portIndex) override;
  std::string FailureReport() const override;

 private:
  struct Port {
    std::string name;        // "LPT1"
    std::string target;      // a path, or "|command"
    std::string statusFile;  // empty: the status comes from the target
  };
  struct Job {
    pid_t pid = -1;
    int pipeFd = -1;
    bool startFailed = false;
  };

  bool OpenIsCommand() const;
  int StartJob();
  int FinishJob();
  int WriteToPort(std::string_view bytes);
  std::uint8_t DeviceStatus(int portIndex) const;
  int Fail(int code, std::string_view reason);
  int FailWithErrno(int errorNumber);

  std::array<Port, 3> ports_;
  int openPort_ = -1;  // index into ports_, -1 when none is open
  int fd_ = -1;        // the open path port's descriptor
  std::optional<Job> job_;
  std::string lastFailure_;
  std::function<bool()> endRequested_;
};

}  // namespace formpad::terminal
