#include "printers/path_port.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "printers/printer_test_support.h"

namespace formpad::printers {
namespace {

using namespace printer_status;

// A USB printer's "port status" byte is read as such, not as a parallel
// port's register: a ready USB printer (selected, no error: 0x18) is ready.
TEST(DeviceKind, IsTheDriversByItsMajorNumber) {
  EXPECT_EQ(DeviceKindOf(makedev(180, 0)), PrinterDeviceKind::kUsb);     // /dev/usb/lp0
  EXPECT_EQ(DeviceKindOf(makedev(180, 3)), PrinterDeviceKind::kUsb);     // /dev/usb/lp3
  EXPECT_EQ(DeviceKindOf(makedev(6, 0)), PrinterDeviceKind::kParallel);  // /dev/lp0
  EXPECT_EQ(DeviceKindOf(makedev(188, 0)), PrinterDeviceKind::kParallel);
  EXPECT_EQ(BiosPrinterStatus(DeviceKindOf(makedev(180, 0)), 0x18) & 0xB9, 0x90);
}

// The lp drivers let one opener in at a time, so the readiness test of a
// device the port holds open asks through that descriptor; a second open
// would read as busy for good. A pty in exclusive mode stands in for such a
// device: a plain user's second open of it fails. Root passes that bar, so
// where the test runs as root the port is asked by a child that has become
// nobody after the open, for whom a second open fails as well.
TEST(PathPortStatus, AHeldDeviceIsAskedThroughItsOwnDescriptor) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0) << std::strerror(errno);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string slave = ptsname(master);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    PathPort port(slave, "", [] { return false; });
    if (port.Open().code != 0) _exit(2);
    if (geteuid() == 0) {
      if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
    } else if (ioctl(port.HeldDevice(), TIOCEXCL) != 0) {
      _exit(4);
    }
    const PortStatus status = port.Status(port.HeldDevice());
    _exit(status.byte == kReady && status.reason.empty() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  close(master);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the device was opened anew and read as not ready";
}

}  // namespace
}  // namespace formpad::printers
