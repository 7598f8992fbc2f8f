#include "printers/path_port.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "platform/unique_fd.h"
#include "printers/printer_test_support.h"

namespace formpad::printers {
namespace {

namespace fs = std::filesystem;
using namespace printer_status;
using std::chrono::milliseconds;
using test_support::kFolderMissing;

bool NeverEnds() {
  return false;
}

class PathPortTest : public test_support::PrinterPortsTest {
 protected:
  // A port at a path the user named.
  static PathPort Named(const std::string& path) { return {path, "", NeverEnds}; }
};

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

TEST(BiosPrinterStatusTest, TranslatesDeviceStatusBytes) {
  const struct {
    PrinterDeviceKind kind;
    std::uint8_t device;
    std::uint8_t bios;
  } cases[] = {
      // Parallel: busy is inverted already; acknowledge and error are active low.
      {PrinterDeviceKind::kParallel, 0xD8, kReady},
      {PrinterDeviceKind::kParallel, 0xDF, kReady},     // low bits are no printer lines
      {PrinterDeviceKind::kParallel, 0x58, kSelected},  // busy
      {PrinterDeviceKind::kParallel, 0x98, kReady | kAcknowledge},
      {PrinterDeviceKind::kParallel, 0xF8, kReady | kOutOfPaper},
      {PrinterDeviceKind::kParallel, 0xC8, kNotBusy},  // not selected
      {PrinterDeviceKind::kParallel, 0xD0, kReady | kIoError},
      {PrinterDeviceKind::kParallel, 0x00, kAcknowledge | kIoError},  // nothing attached
      // USB: only not-error, selected and paper-empty.
      {PrinterDeviceKind::kUsb, 0x18, kReady},
      {PrinterDeviceKind::kUsb, 0x38, kReady | kOutOfPaper},
      {PrinterDeviceKind::kUsb, 0x10, kReady | kIoError},
      {PrinterDeviceKind::kUsb, 0x08, kNotBusy},
      {PrinterDeviceKind::kUsb, 0xC7, kNotBusy | kIoError},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BiosPrinterStatus(c.kind, c.device), c.bios)
        << (c.kind == PrinterDeviceKind::kUsb ? "usb " : "parallel ") << int{c.device};
  }
}

TEST_F(PathPortTest, FileIsAppendedToAndHasEachWriteAtOnce) {
  const std::string out = PathOf("out.prn");
  Put(out, "old");
  {
    PathPort port = Named(out);
    ASSERT_EQ(port.Open().code, 0);
    ASSERT_EQ(port.BeginJob(PrintJob::kForm, 1).code, 0);
    ASSERT_EQ(port.Write("ab", Unhurried()).code, 0);
    EXPECT_EQ(Read(out), "oldab");
    ASSERT_EQ(port.EndJob(Unhurried()).code, 0);
    // Closed and opened again, as a port selected anew is: no new file.
    ASSERT_EQ(port.Close().code, 0);
    ASSERT_EQ(port.Open().code, 0);
    ASSERT_EQ(PrintWhole(port, "cd").code, 0);
    EXPECT_EQ(Read(out), "oldabcd");
  }
  PathPort again = Named(out);
  ASSERT_EQ(again.Open().code, 0);
  ASSERT_EQ(PrintWhole(again, "ef").code, 0);
  EXPECT_EQ(again.Close().code, 0);
  EXPECT_EQ(Read(out), "oldabcdef");
}

TEST_F(PathPortTest, FullDeviceIsOutOfPaper) {
  PathPort port = Named("/dev/full");
  // /dev/full has no printer status to give, so it is taken as ready.
  EXPECT_EQ(port.Status(-1).byte, kReady);
  ASSERT_EQ(port.Open().code, 0);
  EXPECT_EQ(port.Status(port.HeldDevice()).byte, kReady);
  ASSERT_EQ(port.BeginJob(PrintJob::kForm, 1).code, 0);
  const PortResult written = port.Write("x", Unhurried());
  EXPECT_EQ(written.code, 159);
  EXPECT_EQ(written.reason, std::strerror(ENOSPC));
  port.EndJob(Unhurried());
  EXPECT_EQ(port.Close().code, 0);
}

TEST_F(PathPortTest, FifoWithNoReaderFailsAtOnceAtOpenAndAtTheNextJob) {
  const std::string fifo = PathOf("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  PathPort port = Named(fifo);
  const PortResult opened = port.Open();
  EXPECT_EQ(opened.code, 152);
  EXPECT_EQ(opened.reason, "no reader on the FIFO");

  int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ASSERT_EQ(port.Open().code, 0);
  EXPECT_EQ(PrintWhole(port, "one").code, 0);
  EXPECT_EQ(Drain(reader), "one");

  // The reader goes between jobs: the next job finds out at its start, before
  // it writes.
  close(reader);
  const PortResult begun = port.BeginJob(PrintJob::kForm, 2);
  EXPECT_EQ(begun.code, 152);
  EXPECT_EQ(begun.reason, "no reader on the FIFO");

  // One that comes back is printed to again, without opening the port anew.
  reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(PrintWhole(port, "three").code, 0);
  EXPECT_EQ(Drain(reader), "three");
  EXPECT_EQ(port.Close().code, 0);
  close(reader);
}

TEST_F(PathPortTest, PrinterThatStopsTakingBytesFailsItsJobAndCanPrintLater) {
  const std::string fifo = PathOf("stalled");
  const int reader = StalledFifo(fifo);
  ASSERT_GE(reader, 0);
  const JobWait wait{[] { return std::string(); }, milliseconds(100)};
  PathPort port = Named(fifo);
  ASSERT_EQ(port.Open().code, 0);
  ASSERT_EQ(port.BeginJob(PrintJob::kForm, 1).code, 0);
  const PortResult written = port.Write(std::string(1 << 20, 'x'), wait);  // more than a FIFO holds
  EXPECT_EQ(written.code, 160);
  EXPECT_EQ(written.reason, "took no bytes for 100 ms");
  EXPECT_EQ(port.EndJob(wait).code, 0);
  const std::string taken = Drain(reader);
  EXPECT_FALSE(taken.empty());
  EXPECT_LT(taken.size(), std::size_t{1} << 20);
  EXPECT_EQ(PrintWhole(port, "next", wait).code, 0);
  EXPECT_EQ(Drain(reader), "next");
  close(reader);
}

TEST_F(PathPortTest, FileThatIsGoneOrReplacedIsOpenedAfreshBeforeTheNextJob) {
  const std::string out = PathOf("out.prn");
  const std::string old = PathOf("out.prn.1");
  const struct {
    const char* what;
    std::function<void()> change;
    std::string atPath;
    std::string atOld;  // empty: no such file
  } cases[] = {
      {"rotated", [&] { fs::rename(out, old); }, "second", "first "},
      {"deleted", [&] { fs::remove(out); }, "second", ""},
      {"replaced",
       [&] {
         fs::remove(out);
         Put(out, "new file ");
       },
       "new file second", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(out);
    fs::remove(old);
    PathPort port = Named(out);
    ASSERT_EQ(port.Open().code, 0);
    EXPECT_EQ(PrintWhole(port, "first ").code, 0);
    c.change();
    EXPECT_EQ(PrintWhole(port, "second").code, 0);
    EXPECT_EQ(Read(out), c.atPath);
    EXPECT_EQ(Read(old), c.atOld);
  }
}

TEST_F(PathPortTest, FileThatCannotBeOpenedAfreshFailsTheJobWithItsReason) {
  const std::string folder = PathOf("spool");
  const std::string out = folder + "/out.prn";
  fs::create_directory(folder);
  PathPort port = Named(out);
  ASSERT_EQ(port.Open().code, 0);
  fs::remove_all(folder);
  const PortResult begun = port.BeginJob(PrintJob::kForm, 1);
  EXPECT_EQ(begun.code, 2);
  EXPECT_EQ(begun.reason, std::string(std::strerror(ENOENT)) + kFolderMissing);
  fs::create_directory(folder);
  EXPECT_EQ(PrintWhole(port, "kept").code, 0);
  EXPECT_EQ(Read(out), "kept");
}

// A file size limit stands in for a full disk: the write that reaches it
// takes what fits and the next one fails (EFBIG), as on a full filesystem.
// The program ignores SIGXFSZ, and so does the test while the limit holds.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    const rlimit limit{bytes, saved_.rlim_max};
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0) << std::strerror(errno);
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previousHandler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  void (*previousHandler_)(int) = SIG_DFL;
};

// A file keeps whole forms: the job that did not fit is cut out of it again,
// so every later form on that paper starts where it should, and nothing more
// of that job is written.
TEST_F(PathPortTest, FileThatCannotTakeAWholeJobKeepsOnlyTheWholeOnes) {
  const std::string out = PathOf("forms.prn");
  const auto form = [](char number) {  // 30 bytes
    std::string text = std::string("form ") + number + ' ';
    text.resize(29, '.');
    return text + '\n';
  };
  PathPort port = Named(out);
  ASSERT_EQ(port.Open().code, 0);
  const std::string wholeForms = form('1') + form('2') + form('3');
  {
    const FileSizeLimit limit(100);
    for (const char number : {'1', '2', '3'}) ASSERT_EQ(PrintWhole(port, form(number)).code, 0);
    ASSERT_EQ(port.BeginJob(PrintJob::kForm, 4).code, 0);
    const PortResult written = port.Write(form('4'), Unhurried());
    EXPECT_EQ(written.code, 162) << "10 bytes fit, then the file is too large";
    EXPECT_EQ(written.reason, std::strerror(EFBIG));
    EXPECT_EQ(Read(out), wholeForms);
    EXPECT_EQ(port.Write("the rest", Unhurried()).code, 162);
    EXPECT_EQ(port.EndJob(Unhurried()).code, 162);
    EXPECT_EQ(Read(out), wholeForms);
  }
  EXPECT_EQ(PrintWhole(port, form('4')).code, 0) << "room again";
  EXPECT_EQ(Read(out), wholeForms + form('4'));
}

// A job given up on is taken out of a file only while its bytes are the
// file's last: what another writer appended meanwhile stays, and a file
// emptied under the job (a copy-and-truncate rotation) is not made to grow
// again.
TEST_F(PathPortTest, FileChangedUnderAJobCutShortIsLeftAsItIs) {
  const std::string out = PathOf("shared.prn");
  const struct {
    const char* how;
    std::function<void()> meanwhile;
    std::string left;
  } cases[] = {
      {"another writer appended", [&out] { Put(out, Read(out) + "THEIR FORM"); },
       "earlier HALF-OF-A-FORMTHEIR FORM"},
      {"rotated away by truncation", [&out] { fs::resize_file(out, 0); }, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    Put(out, "earlier ");
    PathPort port = Named(out);
    ASSERT_EQ(port.Open().code, 0);
    ASSERT_EQ(port.BeginJob(PrintJob::kForm, 1).code, 0);
    EXPECT_EQ(port.Write("HALF-OF-A-FORM", Unhurried()).code, 0);
    c.meanwhile();
    port.AbortJob();
    EXPECT_EQ(port.Close().code, 0);
    EXPECT_EQ(Read(out), c.left);
  }
}

// A job to a file holds its lock: another program's lock is waited for, as
// long as the stall limit, and the file gets no byte meanwhile.
TEST_F(PathPortTest, AJobWaitsForAnotherWritersLockOnItsFile) {
  const std::string out = PathOf("shared.prn");
  Put(out, "");
  const JobWait wait{[] { return std::string(); }, milliseconds(300)};
  PathPort port = Named(out);
  ASSERT_EQ(port.Open().code, 0);
  const UniqueFd other(open(out.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
  ASSERT_EQ(flock(other.Get(), LOCK_EX), 0);
  ASSERT_EQ(port.BeginJob(PrintJob::kForm, 1).code, 0);
  const PortResult written = port.Write("MINE", wait);
  EXPECT_EQ(written.code, 160);
  EXPECT_EQ(written.reason, "another program holds " + out + " locked for 300 ms");
  EXPECT_EQ(port.EndJob(wait).code, 160);
  EXPECT_EQ(Read(out), "");

  std::thread releaser([&other] {
    std::this_thread::sleep_for(milliseconds(100));
    EXPECT_EQ(write(other.Get(), "THEIRS ", 7), 7);
    flock(other.Get(), LOCK_UN);
  });
  EXPECT_EQ(PrintWhole(port, "MINE", wait).code, 0);
  releaser.join();
  EXPECT_EQ(Read(out), "THEIRS MINE");
  EXPECT_EQ(flock(other.Get(), LOCK_EX | LOCK_NB), 0) << "the job's end let the lock go";
}

// Printer files hold taxpayer IDs: a file the port makes is its owner's
// alone. A named path is followed, as devices are often links; the default
// file is not, so a link planted in a shared folder sends no form elsewhere.
TEST_F(PathPortTest, PrinterFilesArePrivateAndTheDefaultOneIsNoLink) {
  const fs::path previous = fs::current_path();
  fs::current_path(dir_);
  const std::string elsewhere = PathOf("elsewhere.prn");
  const std::string named = PathOf("named.prn");
  Put(elsewhere, "theirs");
  fs::create_symlink(elsewhere, PathOf("lpt1.prn"));
  fs::create_symlink(PathOf("nowhere.prn"), PathOf("lpt2.prn"));
  const mode_t oldMask = umask(022);
  for (const std::string defaultFile : {"lpt1.prn", "lpt2.prn"}) {
    SCOPED_TRACE(defaultFile);
    PathPort port(defaultFile, "FORMPAD_LPT1", NeverEnds);
    ASSERT_EQ(port.Open().code, 0);
    const PortResult begun = port.BeginJob(PrintJob::kForm, 1);
    EXPECT_EQ(begun.code, 5);
    EXPECT_EQ(begun.reason, defaultFile + " is a symbolic link, which is not followed");
  }
  {
    PathPort port = Named(named);
    ASSERT_EQ(port.Open().code, 0);
    EXPECT_EQ(PrintWhole(port, "form").code, 0);
  }
  umask(oldMask);
  fs::current_path(previous);
  EXPECT_EQ(Read(elsewhere), "theirs");
  EXPECT_FALSE(fs::exists(PathOf("nowhere.prn")));
  EXPECT_EQ(fs::status(named).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

// The case as it happens: a file port on a 64 KiB filesystem. Seven forms of
// 9000 bytes fit; the eighth fills the last page, fails for want of room
// (out of paper, 159) and is cut out again. Mounting needs root; the test is
// skipped where no tmpfs can be mounted.
TEST_F(PathPortTest, FileOnAFullFilesystemKeepsOnlyWholeForms) {
  constexpr int kSkip = 77;
  const std::string paper = PathOf("paper");
  const std::string report = PathOf("report");
  fs::create_directory(paper);
  const std::string line = std::string(148, 'x') + "\r\n";  // 60 lines: 9000 bytes
  std::string sevenForms;
  for (int row = 0; row < 7 * 60; ++row) sevenForms += line;
  const pid_t child = fork();
  ASSERT_GE(child, 0) << std::strerror(errno);
  if (child == 0) {
    // A mount namespace of its own, so the mount goes with the child.
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", paper.c_str(), "tmpfs", 0, "size=64k") != 0) {
      _exit(kSkip);
    }
    const std::string out = paper + "/forms.prn";
    PathPort port = Named(out);
    if (port.Open().code != 0) _exit(1);
    std::ostringstream outcome;  // each form's end, its first failed write, and the reason
    for (int form = 1; form <= 8; ++form) {
      if (port.BeginJob(PrintJob::kForm, form).code != 0) _exit(1);
      int code = 0;
      for (int row = 0; row < 60 && code == 0; ++row) code = port.Write(line, Unhurried()).code;
      const PortResult ended = port.EndJob(Unhurried());
      outcome << ended.code << ' ' << code << ' ' << ended.reason << '\n';
    }
    const std::string kept = Read(out);
    outcome << (kept == sevenForms ? "seven whole forms" : std::to_string(kept.size()) + " bytes");
    Put(report, outcome.str());
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == kSkip) GTEST_SKIP() << "no tmpfs could be mounted here";
  ASSERT_EQ(WEXITSTATUS(status), 0);
  std::string expected;
  for (int form = 1; form <= 7; ++form) expected += "0 0 \n";
  expected += "159 159 " + std::string(std::strerror(ENOSPC)) + "\nseven whole forms";
  EXPECT_EQ(Read(report), expected);
}

// A pseudo-terminal stands in for the one the program runs on, as its standard input.
class OwnTerminalTest : public PathPortTest {
 protected:
  void SetUp() override {
    PathPortTest::SetUp();
    for (Pty& pty : ptys_) {
      pty.master = posix_openpt(O_RDWR | O_NOCTTY);
      ASSERT_GE(pty.master, 0) << std::strerror(errno);
      ASSERT_EQ(grantpt(pty.master), 0);
      ASSERT_EQ(unlockpt(pty.master), 0);
      pty.slavePath = ptsname(pty.master);
    }
    const int slave = open(ptys_[0].slavePath.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    savedStdin_ = dup(STDIN_FILENO);
    dup2(slave, STDIN_FILENO);
    close(slave);
  }
  void TearDown() override {
    if (savedStdin_ >= 0) {
      dup2(savedStdin_, STDIN_FILENO);
      close(savedStdin_);
    }
    for (const Pty& pty : ptys_) close(pty.master);
    PathPortTest::TearDown();
  }

  struct Pty {
    int master = -1;
    std::string slavePath;
  };
  std::array<Pty, 2> ptys_;  // the program's own, and another
  int savedStdin_ = -1;
};

TEST_F(OwnTerminalTest, ProgramsOwnTerminalIsRefusedUnderAnyName) {
  for (const std::string& name :
       {ptys_[0].slavePath, std::string("/proc/self/fd/0"), std::string("/dev/stdin")}) {
    SCOPED_TRACE(name);
    PathPort port = Named(name);
    const PortResult opened = port.Open();
    EXPECT_EQ(opened.code, 5);
    EXPECT_EQ(opened.reason, "the program's own terminal");
  }
  // Any other terminal, such as a serial line with a printer on it, is a device.
  PathPort port = Named(ptys_[1].slavePath);
  ASSERT_EQ(port.Open().code, 0);
  EXPECT_EQ(PrintWhole(port, "x").code, 0);
  char got = 0;
  EXPECT_EQ(read(ptys_[1].master, &got, 1), 1);
  EXPECT_EQ(got, 'x');
}

}  // namespace
}  // namespace formpad::printers
