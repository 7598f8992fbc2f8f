#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/unique_fd.h"
#include "printers/port.h"

namespace formpad::printers {

// The two kinds of printer device Linux reports a status byte for (LPGETSTATUS).
enum class PrinterDeviceKind {
  kParallel,  // /dev/lpN: the port's raw status register
  kUsb,       // /dev/usb/lpN: the printer class "port status" byte
};

// Which of the two a character device is, by its device number: usblp's
// major for a USB printer, else the parallel port's register.
PrinterDeviceKind DeviceKindOf(dev_t device);

// The BIOS printer status byte for a device's own status byte.
std::uint8_t BiosPrinterStatus(PrinterDeviceKind kind, std::uint8_t deviceStatus);

// A port that writes to a path: a printer device (written to as it is), or a
// file or FIFO (appended to). The path is opened without waiting and stays
// non-blocking, so a FIFO with no reader fails at once and a printer that
// stops taking bytes is waited for only as long as the stall limit allows.
// Before each job a file or FIFO is checked to be still the one the path
// names (a FIFO, to still have a reader), else it is opened afresh.
//
// A file keeps whole jobs: one that fails or is given up on is cut out of it
// again, leaving the file as it was at the job's start, as long as the job's
// bytes are still the file's last (nobody else wrote to it or emptied it
// meanwhile). What went to a device or a FIFO cannot be taken back.
//
// A job to a file holds the file's lock (flock) from its first byte to its
// end; another writer's lock is waited for as a printer's stall is.
//
// A file the port makes is its owner's alone (0600): it holds taxpayer IDs.
// The default file is never reached through a symbolic link.
class PathPort final : public Port {
 public:
  // defaultFor: for the port's default file, which nobody asked for, the
  // setting that would name a printer instead (FORMPAD_LPT1); such a file
  // is opened (and so made) only at the port's first job. Empty for a path
  // the user named. endRequested: an open cut short by a signal is tried
  // again only while it says no.
  PathPort(std::string path, std::string defaultFor, std::function<bool()> endRequested);

  PortResult Open() override;
  PortResult Close() override;
  PortStatus Status(int heldDevice) override;
  int HeldDevice() const override { return fd_.Get(); }
  PortResult BeginJob(PrintJob job, int ticket) override;
  PortResult Write(std::string_view bytes, const JobWait& wait) override;
  PortResult EndJob(const JobWait& wait) override;
  void AbortJob() override;

 private:
  PortResult OpenPath();
  PortResult Refresh();
  bool StillLeadsToFd() const;
  PortResult TakeBack(PortResult failure, std::size_t unfinishedWrite);
  bool FileEndsWithThisJob(std::size_t unfinishedWrite) const;
  PortResult LockForJob(const JobWait& wait);
  void Unlock();
  void JobEnded();

  std::string path_;
  std::string defaultFor_;
  bool openedAtFirstJob_;
  std::function<bool()> endRequested_;
  UniqueFd fd_;           // none before the first open and after a failed refresh
  bool fileJob_ = false;  // the running job goes to a regular file
  bool locked_ = false;   // the running job holds the file's lock
  // A file's size at the running job's start, once the job holds the file's
  // lock; nothing for a device or a FIFO, and between jobs.
  std::optional<off_t> jobStartSize_;
  off_t jobWritten_ = 0;  // the bytes of the running job that the file took
  // A file's job that failed: the rest of it is not written either.
  PortResult jobFailure_;
};

}  // namespace formpad::printers
