#include "terminal/printer_devices.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace formpad::terminal {
namespace {

namespace fs = std::filesystem;
using Settings = std::map<std::string, std::string, std::less<>>;

EnvironmentLookup LookupIn(Settings settings) {
  return [settings = std::move(settings)](std::string_view name) -> std::optional<std::string> {
    const auto found = settings.find(name);
    if (found == settings.end()) return std::nullopt;
    return found->second;
  };
}

// Every test gets a directory of its own for whatever its printers write.
class PrinterDevicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "formpad-printers-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
    dir_ = pattern;
  }
  void TearDown() override {
    fs::remove_all(dir_);
    // Every print command the test ran has been waited for.
    errno = 0;
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
  }

  std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }

  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
  }
  static void Put(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
  }

  fs::path dir_;
};

TEST_F(PrinterDevicesTest, FileIsAppendedToAndHasEachWriteAtOnce) {
  const std::string out = PathOf("out.prn");
  Put(out, "old");
  {
    PrinterDevices printers(LookupIn({{"FORMPAD_LPT1", out}}));
    ASSERT_EQ(printers.Open("LPT1"), 0);
    ASSERT_EQ(printers.Write("ab"), 0);
    EXPECT_EQ(Read(out), "oldab");
    ASSERT_EQ(printers.Open("LPT1"), 0);  // reopening the open port starts no new file
    ASSERT_EQ(printers.Write("cd"), 0);
    EXPECT_EQ(Read(out), "oldabcd");
  }
  PrinterDevices again(LookupIn({{"FORMPAD_LPT1", out}}));
  ASSERT_EQ(again.Open("LPT1"), 0);
  ASSERT_EQ(again.Write("ef"), 0);
  EXPECT_EQ(again.Close(), 0);
  EXPECT_EQ(Read(out), "oldabcdef");
}

TEST_F(PrinterDevicesTest, UnsetOrEmptyPortWritesLptNPrnInWorkingDirectory) {
  const fs::path previous = fs::current_path();
  fs::current_path(dir_);
  {
    PrinterDevices printers(LookupIn({{"FORMPAD_LPT2", ""}}));
    EXPECT_EQ(printers.Open("LPT1"), 0);
    EXPECT_EQ(printers.Write("one"), 0);
    EXPECT_EQ(printers.Open("lpt2"), 0);  // closes LPT1 first
    EXPECT_EQ(printers.Write("two"), 0);
    EXPECT_EQ(printers.Close(), 0);
  }
  fs::current_path(previous);
  EXPECT_EQ(Read(PathOf("lpt1.prn")), "one");
  EXPECT_EQ(Read(PathOf("lpt2.prn")), "two");
  EXPECT_FALSE(fs::exists(PathOf("lpt3.prn")));
}

TEST_F(PrinterDevicesTest, FullDeviceIsOutOfPaper) {
  PrinterDevices printers(LookupIn({{"FORMPAD_LPT1", "/dev/full"}}));
  // /dev/full has no printer status to give, so it is taken as ready.
  EXPECT_EQ(printers.Status(0), kPrinterReadyStatus);
  ASSERT_EQ(printers.Open("LPT1"), 0);
  EXPECT_EQ(printers.Status(0), kPrinterReadyStatus);
  EXPECT_EQ(printers.Write("x"), printer_error::kOutOfPaper);
  EXPECT_EQ(printers.FailureReport(), std::string("LPT1 (/dev/full): ") + std::strerror(ENOSPC));
  EXPECT_EQ(printers.Close(), 0);
}

TEST_F(PrinterDevicesTest, OpenFailureNamesPortPathAndReason) {
  Put(PathOf("plain"), "");
  const struct {
    std::string target;
    int code;
    int errorNumber;
  } cases[] = {
      {PathOf("missing/lpt.prn"), printer_error::kFileNotFound, ENOENT},
      {PathOf("plain/lpt.prn"), printer_error::kPathNotFound, ENOTDIR},
      {dir_.string(), printer_error::kAccessDenied, EISDIR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    PrinterDevices printers(LookupIn({{"FORMPAD_LPT2", c.target}}));
    EXPECT_EQ(printers.Open("LPT2"), c.code);
    EXPECT_EQ(printers.FailureReport(), "LPT2 (" + c.target + "): " + std::strerror(c.errorNumber));
    EXPECT_EQ(printers.Write("x"), printer_error::kGeneralFailure);  // nothing was opened
  }
  PrinterDevices printers(LookupIn({}));
  for (const char* name : {"LPT4", "LPT0", "COM1", "LPT", ""}) {
    EXPECT_EQ(printers.Open(name), printer_error::kFileNotFound) << name;
  }
}

TEST_F(PrinterDevicesTest, CommandGetsOneRunPerJob) {
  const std::string out = PathOf("counts");
  PrinterDevices printers(LookupIn({{"FORMPAD_LPT3", "|wc -c >> '" + out + "'"}}));
  ASSERT_EQ(printers.Open("LPT3"), 0);
  EXPECT_EQ(printers.Status(2), kPrinterReadyStatus);
  printers.BeginJob();
  EXPECT_EQ(printers.Write("abc"), 0);
  EXPECT_EQ(printers.Write("de"), 0);
  EXPECT_EQ(printers.EndJob(), 0);
  EXPECT_EQ(Read(out), "5\n");
  // Outside a job, a write is a whole job and is spooled before Write returns.
  EXPECT_EQ(printers.Write("hello!"), 0);
  EXPECT_EQ(Read(out), "5\n6\n");
  printers.BeginJob();
  EXPECT_EQ(printers.Write("xy"), 0);
  EXPECT_EQ(printers.Close(), 0);  // closing ends the job
  EXPECT_EQ(Read(out), "5\n6\n2\n");
}

TEST_F(PrinterDevicesTest, CommandReadsThePipeAndKeepsOffTheTerminal) {
  const std::string out = PathOf("fds");
  PrinterDevices printers(
      LookupIn({{"FORMPAD_LPT1", "|fds=$(cd /proc/$$/fd && readlink 0 1 2); echo \"$fds\" > '" +
                                     out + "'; cat >/dev/null"}}));
  ASSERT_EQ(printers.Open("LPT1"), 0);
  EXPECT_EQ(printers.Write("job"), 0);
  const std::string fds = Read(out);
  EXPECT_EQ(fds.rfind("pipe:", 0), 0u) << fds;
  EXPECT_NE(fds.find("\n/dev/null\n/dev/null\n"), std::string::npos) << fds;
}

TEST_F(PrinterDevicesTest, FailedCommandFailsItsJob) {
  const struct {
    std::string command;
    std::string reason;
  } cases[] = {
      {"|exit 3", "command exited with status 3"},
      {"|formpad-no-such-spooler", "command could not be started"},
      {"|kill -9 $$", "command ended by signal 9"},
  };
  // More than a pipe holds, so the write must find the reader gone. That must not
  // end the test run with SIGPIPE, which it leaves at its default.
  const std::string job(1 << 20, 'x');
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    PrinterDevices printers(LookupIn({{"FORMPAD_LPT1", c.command}}));
    ASSERT_EQ(printers.Open("LPT1"), 0);
    printers.BeginJob();
    EXPECT_EQ(printers.Write(job), printer_error::kGeneralFailure);
    EXPECT_EQ(printers.FailureReport(), "LPT1 (" + c.command + "): " + std::strerror(EPIPE));
    EXPECT_EQ(printers.EndJob(), printer_error::kGeneralFailure);
    EXPECT_EQ(printers.FailureReport().rfind("LPT1 (" + c.command + "): " + c.reason, 0), 0u)
        << printers.FailureReport();
  }
}

// A printer that stops taking bytes must not keep the program from ending
// when it is asked to (SIGTERM, SIGHUP): the blocked write gives up.
TEST_F(PrinterDevicesTest, BlockedWriteGivesUpWhenTheProgramIsToEnd) {
  const std::string fifo = PathOf("stalled");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);  // never reads
  ASSERT_GE(reader, 0);
  bool ending = false;
  PrinterDevices printers(LookupIn({{"FORMPAD_LPT1", fifo}}), [&ending] { return ending; });
  ASSERT_EQ(printers.Open("LPT1"), 0);
  struct sigaction interrupt {};
  interrupt.sa_handler = [](int) {};
  struct sigaction previous {};
  sigaction(SIGALRM, &interrupt, &previous);
  ending = true;  // the end was asked for; the alarm interrupts the write as its signal would
  ualarm(100000, 100000);
  EXPECT_EQ(printers.Write(std::string(1 << 20, 'x')), 162);
  ualarm(0, 0);
  sigaction(SIGALRM, &previous, nullptr);
  EXPECT_NE(printers.FailureReport().find("LPT1"), std::string::npos);
  close(reader);
}

TEST_F(PrinterDevicesTest, StatusFileIsReadAtEveryRequest) {
  const std::string statusFile = PathOf("status");
  // The status file wins over the device's own status.
  PrinterDevices printers(
      LookupIn({{"FORMPAD_LPT2", "/dev/null"}, {"FORMPAD_LPT2_STATUS", statusFile}}));
  const struct {
    std::optional<std::string> content;
    std::uint8_t status;
  } cases[] = {
      {"0x90", 0x90}, {" 0xB0\n", 0xB0},   {"144", 0x90},        {"0220\n", 0x90},
      {"0x18", 0x18}, {"garbage", 0x09},   {"", 0x09},           {"0x190", 0x09},
      {"-1", 0x09},   {"0x90 junk", 0x09}, {std::nullopt, 0x09}, {"0xff", 0xFF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content.value_or("(no file)"));
    if (c.content) {
      Put(statusFile, *c.content);
    } else {
      fs::remove(statusFile);
    }
    EXPECT_EQ(printers.Status(1), c.status);
  }
  EXPECT_EQ(printers.Status(0), kPrinterReadyStatus);  // a file port, no status file
}

TEST(BiosPrinterStatusTest, TranslatesDeviceStatusBytes) {
  const struct {
    PrinterDeviceKind kind;
    std::uint8_t device;
    std::uint8_t bios;
  } cases[] = {
      // Parallel: busy is inverted already; acknowledge and error are active low.
      {PrinterDeviceKind::kParallel, 0xD8, 0x90},  // ready
      {PrinterDeviceKind::kParallel, 0xDF, 0x90},  // low bits are no printer lines
      {PrinterDeviceKind::kParallel, 0x58, 0x10},  // busy
      {PrinterDeviceKind::kParallel, 0x98, 0xD0},  // acknowledge
      {PrinterDeviceKind::kParallel, 0xF8, 0xB0},  // out of paper
      {PrinterDeviceKind::kParallel, 0xC8, 0x80},  // not selected
      {PrinterDeviceKind::kParallel, 0xD0, 0x98},  // error
      {PrinterDeviceKind::kParallel, 0x00, 0x48},  // nothing attached
      // USB: only not-error, selected and paper-empty.
      {PrinterDeviceKind::kUsb, 0x18, 0x90},
      {PrinterDeviceKind::kUsb, 0x38, 0xB0},
      {PrinterDeviceKind::kUsb, 0x10, 0x98},
      {PrinterDeviceKind::kUsb, 0x08, 0x80},
      {PrinterDeviceKind::kUsb, 0xC7, 0x88},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BiosPrinterStatus(c.kind, c.device), c.bios)
        << (c.kind == PrinterDeviceKind::kUsb ? "usb " : "parallel ") << int{c.device};
  }
}

}  // namespace
}  // namespace formpad::terminal
