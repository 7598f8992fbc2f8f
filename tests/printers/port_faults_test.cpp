// What the printer ports must get exactly right though it seldom shows: a
// command's whole group ended, a command that could not be started told as
// such, a slow printer told from a stalled one, and a failure report that
// names the path the user gave.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

#include "printers/printer_devices.h"
#include "printers/printer_test_support.h"

namespace formpad::printers {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using test_support::LookupIn;
using test_support::Settings;

class PortFaultsTest : public test_support::PrinterPortsTest {};

// SIGTERM goes to the whole group, so that a spooler's helper may tidy up
// before it goes; SIGKILL then ends what stays. The command's shell ignores
// SIGTERM here, so the group is given its whole grace: a helper that never
// got the signal could not have written its mark in it.
TEST_F(PortFaultsTest, CommandGivenUpOnHasItsWholeGroupTermedThenKilled) {
  const std::string mark = PathOf("mark");
  const std::string trapper = PathOf("trapper");
  const std::string ignorer = PathOf("ignorer");
  const std::string leader = PathOf("leader");
  // A helper that tidies up on SIGTERM, one that ignores it, and their shell,
  // which ignores it as well.
  const std::string tidier = "sh -c 'trap \"echo termed > " + mark + "; exit\" TERM; echo $$ > " +
                             trapper + "; sleep 100 & wait'";
  const std::string stubborn = "sh -c 'trap \"\" TERM; echo $$ > " + ignorer + "; exec sleep 100'";
  const std::string command =
      "|" + tidier + " & " + stubborn + " & trap '' TERM; echo $$ > " + leader + "; wait";
  std::optional<PrinterDevices> printers;
  printers.emplace(LookupIn({{"FORMPAD_LPT1", command}}));
  ASSERT_EQ(printers->Open("LPT1"), 0);
  printers->BeginJob(PrintJob::kForm);
  EXPECT_EQ(printers->Write("half a form"), 0);
  // Every trap is set before its pid is written.
  std::array<pid_t, 3> pids{};
  const std::array<std::string, 3> pidFiles = {trapper, ignorer, leader};
  for (std::size_t i = 0; i < pids.size(); ++i) {
    ASSERT_TRUE(Eventually([&] { return WrittenPid(pidFiles[i]).has_value(); })) << pidFiles[i];
    pids[i] = *WrittenPid(pidFiles[i]);
  }
  printers.reset();  // in the middle of the job

  EXPECT_EQ(Read(mark), "termed\n") << "SIGTERM reached the helper";
  for (std::size_t i = 0; i < pids.size(); ++i) {
    EXPECT_TRUE(Eventually([&] { return !Alive(pids[i]); })) << pidFiles[i] << " " << pids[i];
    if (Alive(pids[i])) kill(pids[i], SIGKILL);  // not left behind by a failing test either
  }
  const pid_t shell = pids[2];
  errno = 0;
  EXPECT_EQ(waitpid(shell, nullptr, WNOHANG), -1) << "the shell is reaped";
  EXPECT_EQ(errno, ECHILD);
}

// The grace is the group's, not its leader's: a shell that dies of SIGTERM
// at once leaves its helper the time it needs to tidy up.
TEST_F(PortFaultsTest, AHelperOutlivingItsShellHasTheGraceToTidyUp) {
  const std::string mark = PathOf("mark");
  const std::string helper = PathOf("helper");
  const std::string tidier = "sh -c 'trap \"sleep 0.2; echo tidied > " + mark +
                             "; exit\" TERM; echo $$ > " + helper + "; sleep 100 & wait'";
  std::optional<PrinterDevices> printers;
  printers.emplace(LookupIn({{"FORMPAD_LPT1", "|" + tidier + " & wait"}}));
  ASSERT_EQ(printers->Open("LPT1"), 0);
  printers->BeginJob(PrintJob::kForm);
  EXPECT_EQ(printers->Write("half a form"), 0);
  ASSERT_TRUE(Eventually([&] { return WrittenPid(helper).has_value(); }));
  const pid_t pid = *WrittenPid(helper);
  printers.reset();  // in the middle of the job
  EXPECT_EQ(Read(mark), "tidied\n") << "the helper was killed before it tidied up";
  EXPECT_TRUE(Eventually([&] { return !Alive(pid); }));
  if (Alive(pid)) kill(pid, SIGKILL);
}

// sh answers 126 for a command it found but could not run and 127 for one it
// could not find; when nothing was said on standard error, that is the
// reason. Any other status is told as it is, and a command's own words come
// before either.
TEST_F(PortFaultsTest, SilentExitOf126Or127IsACommandThatCouldNotBeStarted) {
  const std::string notExecutable = PathOf("spooler");
  std::ofstream(notExecutable) << "#!/bin/sh\n";
  ASSERT_EQ(chmod(notExecutable.c_str(), 0644), 0);
  const struct {
    std::string command;
    std::string reason;
  } cases[] = {
      {"|exit 126", "command could not be started"},
      {"|exit 127", "command could not be started"},
      {"|exec 2>/dev/null; " + notExecutable, "command could not be started"},
      {"|exec 2>/dev/null; formpad-no-such-spooler", "command could not be started"},
      {"|exit 3", "command exited with status 3"},
      {"|exit 125", "command exited with status 125"},
      {"|exit 128", "command exited with status 128"},
      {"|echo 'lpr: no such queue' >&2; exit 126", "lpr: no such queue"},
      {"|echo 'lpr: not found' >&2; exit 127", "lpr: not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    PrinterDevices printers(LookupIn({{"FORMPAD_LPT1", c.command}}));
    ASSERT_EQ(printers.Open("LPT1"), 0);
    printers.BeginJob(PrintJob::kForm);
    EXPECT_EQ(printers.EndJob(), 162);
    EXPECT_EQ(printers.FailureReason(), c.reason);
  }
}

// A printer slower than the program writes keeps taking bytes: the stall
// limit counts from the last bytes it took, never from the job's start. One
// that stops is still a stall, however much it took before.
TEST_F(PortFaultsTest, StallLimitCountsFromThePrintersLastProgress) {
  constexpr milliseconds kStallLimit{150};
  constexpr std::size_t kChunk = std::size_t{16} << 10;
  constexpr milliseconds kPause{10};
  const std::size_t jobSize = std::size_t{512} << 10;  // eight times what a pipe holds
  const struct {
    const char* what;
    std::size_t takenBeforeStop;  // the printer takes nothing more after this
    int code;
    std::string reason;
  } cases[] = {
      {"a printer that keeps taking bytes", std::numeric_limits<std::size_t>::max(), 0, ""},
      {"a printer that stops", std::size_t{128} << 10, 160, "took no bytes for 150 ms"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string fifo = PathOf("printer");
    fs::remove(fifo);
    const int reader = StalledFifo(fifo);
    ASSERT_GE(reader, 0);
    std::atomic<bool> jobOver = false;
    std::size_t taken = 0;
    std::thread printer([&] {
      std::array<char, kChunk> buffer{};
      while (!jobOver) {
        const std::size_t wanted = std::min(kChunk, c.takenBeforeStop - taken);
        const ssize_t got = wanted > 0 ? read(reader, buffer.data(), wanted) : 0;
        if (got > 0) taken += static_cast<std::size_t>(got);
        std::this_thread::sleep_for(kPause);
      }
    });
    PrinterDevices printers(LookupIn({{"FORMPAD_LPT1", fifo}}), {}, kStallLimit);
    EXPECT_EQ(printers.Open("LPT1"), 0);
    const Clock::time_point start = Clock::now();
    printers.BeginJob(PrintJob::kForm);
    EXPECT_EQ(printers.Write(std::string(jobSize, 'x')), c.code);
    EXPECT_EQ(printers.EndJob(), 0);
    const auto took = Clock::now() - start;
    jobOver = true;
    printer.join();
    if (c.code == 0) {
      EXPECT_GT(took, kStallLimit) << "the job outlasts the stall limit";
      std::array<char, kChunk> buffer{};
      ssize_t got = 0;
      while ((got = read(reader, buffer.data(), buffer.size())) > 0) {
        taken += static_cast<std::size_t>(got);
      }
      EXPECT_EQ(taken, jobSize);
    } else {
      EXPECT_EQ(taken, c.takenBeforeStop);
      EXPECT_EQ(printers.FailureReport(), "LPT1 (" + fifo + "): " + c.reason);
    }
    close(reader);
  }
}

// The report of a port that cannot be opened (at start-up, one line on
// standard error) names the path so that the user can find it: as given when
// it is absolute, even where the working directory would make it shorter,
// and against the working directory when it is relative.
TEST_F(PortFaultsTest, OpenFailureReportNamesThePathTheUserGave) {
  const fs::path previous = fs::current_path();
  fs::current_path(dir_);
  const struct {
    std::string target;
    std::string shown;
  } cases[] = {
      {PathOf("missing/lpt.prn"), PathOf("missing/lpt.prn")},
      {PathOf("./missing/../missing/lpt.prn"), PathOf("./missing/../missing/lpt.prn")},
      {"missing/lpt.prn", PathOf("missing/lpt.prn")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    PrinterDevices printers(LookupIn({{"FORMPAD_LPT1", c.target}}));
    EXPECT_EQ(printers.Open("LPT1"), 2);
    EXPECT_EQ(printers.FailureReport(), "LPT1 (" + c.shown + "): " + std::strerror(ENOENT) +
                                            ": a folder on its path is missing");
  }
  fs::current_path(previous);
}

}  // namespace
}  // namespace formpad::printers
