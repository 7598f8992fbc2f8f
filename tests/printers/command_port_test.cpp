#include "printers/command_port.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "printers/printer_test_support.h"

namespace formpad::printers {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

class CommandPortTest : public test_support::PrinterPortsTest {
 protected:
  static JobWait Unhurried() {
    return {[] { return std::string(); }, milliseconds(5000)};
  }
  // Waits (a bounded while) until the process is stopped by job control.
  static bool Stopped(pid_t pid) {
    for (int look = 0; look < 200; ++look) {
      std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
      std::string line;
      std::getline(stat, line);
      const std::size_t name = line.rfind(')');
      if (name != std::string::npos && name + 2 < line.size() && line[name + 2] == 'T') return true;
      std::this_thread::sleep_for(milliseconds(10));
    }
    return false;
  }
};

// A spooler that writes to its standard output, as cat does, may: the stream
// is open for writing, to /dev/null.
TEST_F(CommandPortTest, ACommandMayWriteToItsStandardOutput) {
  CommandPort port("cat");
  ASSERT_EQ(port.Open().code, 0);
  ASSERT_EQ(port.BeginJob(PrintJob::kForm, 1).code, 0);
  ASSERT_EQ(port.Write("a form\r\n", Unhurried()).code, 0);
  const PortResult ended = port.EndJob(Unhurried());
  EXPECT_EQ(ended.code, 0) << ended.reason;
}

// Signals the editor ignores (SIGPIPE for a reader that went, SIGXFSZ for a
// file at its limit) are the spooler's to have as usual: none is ignored in
// the command.
TEST_F(CommandPortTest, ACommandIgnoresNoSignalTheProgramIgnores) {
  const std::string out = PathOf("sigign");
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction oldPipe {};
  struct sigaction oldSize {};
  sigaction(SIGPIPE, &ignore, &oldPipe);
  sigaction(SIGXFSZ, &ignore, &oldSize);
  CommandPort port("grep SigIgn /proc/$$/status >" + out + "; cat >/dev/null");
  ASSERT_EQ(port.BeginJob(PrintJob::kForm, 1).code, 0);
  ASSERT_EQ(port.Write("x", Unhurried()).code, 0);
  EXPECT_EQ(port.EndJob(Unhurried()).code, 0);
  sigaction(SIGPIPE, &oldPipe, nullptr);
  sigaction(SIGXFSZ, &oldSize, nullptr);
  const std::string line = Read(out);
  ASSERT_TRUE(line.starts_with("SigIgn:\t")) << line;
  const unsigned long long ignored = std::stoull(line.substr(line.find('\t') + 1), nullptr, 16);
  for (const int signal : {SIGPIPE, SIGXFSZ}) {
    EXPECT_EQ(ignored & (1ULL << (signal - 1)), 0U) << "signal " << signal << " ignored: " << line;
  }
}

// A job given up on must not reach the printer as if whole: the command's
// group is ended before its input closes, so a spooler that ignores SIGTERM
// and would queue what it got at the end of its input never sees that end.
// Once the group is gone, the port holds its id no more.
TEST_F(CommandPortTest, AnAbortedJobEndsItsGroupBeforeItsInput) {
  const std::string out = PathOf("got");
  const std::string whole = PathOf("whole");
  CommandPort port("trap '' TERM; cat >" + out + "; echo whole >" + whole);
  ASSERT_EQ(port.BeginJob(PrintJob::kForm, 1).code, 0);
  ASSERT_EQ(port.Write("half a form", Unhurried()).code, 0);
  EXPECT_GT(port.JobGroupIdCell()->load(), 0);
  // cat's output is made once the trap is set: from then on, TERM is ignored.
  for (int look = 0; look < 200 && !fs::exists(out); ++look) {
    std::this_thread::sleep_for(milliseconds(10));
  }
  ASSERT_TRUE(fs::exists(out));
  port.AbortJob();
  EXPECT_FALSE(fs::exists(whole)) << "the spooler saw the end of half a job";
  EXPECT_EQ(port.JobGroupIdCell()->load(), -1) << "a group that is gone is named no more";
}

// A member stopped by job control gets its SIGTERM too: SIGCONT follows it,
// so it can tidy up rather than be killed stopped.
TEST_F(CommandPortTest, AStoppedCommandIsContinuedToTakeItsTerm) {
  const std::string termed = PathOf("termed");
  CommandPort port("trap 'echo termed >" + termed +
                   "; exit 0' TERM; kill -STOP $$; cat >/dev/null");
  ASSERT_EQ(port.BeginJob(PrintJob::kForm, 1).code, 0);
  const pid_t shell = port.JobGroupIdCell()->load();
  ASSERT_TRUE(Stopped(shell));
  port.AbortJob();
  EXPECT_EQ(Read(termed), "termed\n");
}

// The peak of the process's resident memory, in KiB (VmHWM; ru_maxrss would
// carry a peak over across an exec).
long PeakResidentKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  }
  return -1;
}

// A command's flood of 8 MiB on its standard error is read and dropped past
// the first kCommandStderrLimit bytes: it adds nothing like 8 MiB to the
// program's peak. Measured in a child, whose peak starts at its size at the
// fork, so that what the other tests took does not hide it.
TEST_F(CommandPortTest, AFloodOnStandardErrorCostsNoMemory) {
  constexpr long kFloodKiB = 8 * 1024;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    CommandPort port("head -c " + std::to_string(kFloodKiB * 1024) +
                     " /dev/zero >&2; cat >/dev/null; exit 1");
    const long before = PeakResidentKiB();
    if (port.BeginJob(PrintJob::kForm, 1).code != 0) _exit(2);
    if (port.Write("job", Unhurried()).code != 0) _exit(3);
    port.EndJob(Unhurried());
    const long grown = PeakResidentKiB() - before;
    _exit(before > 0 && grown < kFloodKiB / 4 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the flood was kept in memory";
}

}  // namespace
}  // namespace formpad::printers
