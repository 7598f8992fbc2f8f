#include "printers/command_port.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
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

class CommandPortTest : public test_support::PrinterPortsTest {
 protected:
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

// A command's flood of 4 MiB on its standard error is read and dropped past
// the first kCommandStderrLimit bytes: it adds nothing like 4 MiB to the
// program's peak. Measured in a child, whose peak starts at its size at the
// fork, so that what the other tests took does not hide it. (The wait reads
// a pipe's worth in each of its slices, so a bigger flood costs only time.)
TEST_F(CommandPortTest, AFloodOnStandardErrorCostsNoMemory) {
  constexpr long kFloodKiB = 4 * 1024;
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
    // Half the flood: a port that kept it would have grown by all of it (its
    // string's room doubling on the way); what the sanitizers' own
    // bookkeeping adds under them stays well below.
    _exit(before > 0 && grown < kFloodKiB / 2 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the flood was kept in memory";
}

TEST_F(CommandPortTest, BarWithNoCommandIsRefused) {
  for (const std::string command : {"", "   ", " \t"}) {
    SCOPED_TRACE("'" + command + "'");
    const PortResult opened = CommandPort(command).Open();
    EXPECT_EQ(opened.code, 2);
    EXPECT_EQ(opened.reason, "no command after the bar");
  }
}

TEST_F(CommandPortTest, CommandGetsOneRunPerJob) {
  const std::string out = PathOf("counts");
  CommandPort port("wc -c >> '" + out + "'");
  ASSERT_EQ(port.Open().code, 0);
  EXPECT_EQ(port.Status(-1).byte, kReady);
  ASSERT_EQ(port.BeginJob(PrintJob::kForm, 1).code, 0);
  EXPECT_EQ(port.Write("abc", Unhurried()).code, 0);
  EXPECT_EQ(port.Write("de", Unhurried()).code, 0);
  EXPECT_EQ(port.EndJob(Unhurried()).code, 0);
  EXPECT_EQ(Read(out), "5\n");
  EXPECT_EQ(PrintWhole(port, "hello!").code, 0);
  EXPECT_EQ(Read(out), "5\n6\n") << "a job is spooled by its end";
  // A job given up on has its run ended before it sees the end of its
  // input, so it makes nothing of the half it got.
  ASSERT_EQ(port.BeginJob(PrintJob::kForm, 3).code, 0);
  EXPECT_EQ(port.Write("xy", Unhurried()).code, 0);
  port.AbortJob();
  EXPECT_EQ(Read(out), "5\n6\n");
}

// The command reads its job from a pipe, writes its output nowhere and its
// errors into a pipe of the program's, and runs in a session of its own with
// no controlling terminal: /dev/tty cannot be opened to draw on the screen
// or take keys, whichever terminal the test itself runs on.
TEST_F(CommandPortTest, CommandReadsThePipeAndKeepsOffTheTerminal) {
  const std::string out = PathOf("fds");
  CommandPort port("fds=$(cd /proc/$$/fd && readlink 0 1 2); echo \"$fds\" > '" + out +
                   "'; if (exec </dev/tty) 2>/dev/null; then echo tty; else echo no-tty; fi >> '" +
                   out + "'; sid=$(cut -d' ' -f6 /proc/$$/stat); echo \"$sid $$\" >> '" + out +
                   "'; cat >/dev/null");
  ASSERT_EQ(port.Open().code, 0);
  EXPECT_EQ(PrintWhole(port, "job").code, 0);
  std::istringstream lines(Read(out));
  std::string input, output, errors, tty, session;
  std::getline(lines, input);
  std::getline(lines, output);
  std::getline(lines, errors);
  std::getline(lines, tty);
  std::getline(lines, session);
  EXPECT_EQ(input.rfind("pipe:", 0), 0u) << input;
  EXPECT_EQ(output, "/dev/null");
  EXPECT_EQ(errors.rfind("pipe:", 0), 0u) << errors;
  EXPECT_NE(errors, input);
  EXPECT_EQ(tty, "no-tty");
  const std::size_t blank = session.find(' ');
  ASSERT_NE(blank, std::string::npos) << session;
  EXPECT_EQ(session.substr(0, blank), session.substr(blank + 1)) << "a session of its own";
}

// A descriptor the program holds without close-on-exec (a library's, or one
// of its own opened carelessly) is not the spooler's to keep open: the
// command has its three streams and nothing else.
TEST_F(CommandPortTest, ACommandInheritsOnlyItsThreeStreams) {
  const UniqueFd careless(open("/dev/null", O_RDONLY));
  ASSERT_TRUE(careless.Valid());
  const std::string out = PathOf("fds");
  const std::string check = "/proc/$$/fd/" + std::to_string(careless.Get());
  CommandPort port("if [ -e " + check + " ]; then echo open; else echo closed; fi >" + out +
                   "; cat >/dev/null");
  ASSERT_EQ(port.Open().code, 0);
  ASSERT_EQ(port.BeginJob(PrintJob::kForm, 1).code, 0);
  ASSERT_EQ(port.Write("a form", Unhurried()).code, 0);
  ASSERT_EQ(port.EndJob(Unhurried()).code, 0);
  EXPECT_EQ(Read(out), "closed\n");
}

TEST_F(CommandPortTest, FailedCommandFailsItsJob) {
  const struct {
    std::string command;
    std::string reason;
  } cases[] = {
      {"exit 3", "command exited with status 3"},
      {"exit 127", "command could not be started"},
      {"kill -9 $$", std::string("command ended by signal 9 (") + strsignal(SIGKILL) + ")"},
      // In its own words once it has any: the first line of its standard
      // error that holds more than blanks, without the blanks around it.
      {"echo 'lp: The printer or class does not exist.' >&2; exit 1",
       "lp: The printer or class does not exist."},
      {"printf 'first line\\nsecond line\\n' >&2; exit 2", "first line"},
      {"printf ' \\t\\r\\n\\n  lp: no queue \\r\\nmore' >&2; exit 1", "lp: no queue"},
      {"printf 'no line end' >&2; exit 1", "no line end"},
      {"printf ' \\n\\t\\n' >&2; exit 4", "command exited with status 4"},
      {"echo going >&2; kill -9 $$", "going"},
      // Bytes as they came: making them fit for the screen is the screen's
      // task, and the report's for standard error.
      {"printf 'bad \\001\\033[2J\\377 bytes\\n' >&2; exit 1", "bad \001\033[2J\377 bytes"},
      // A message longer than is read is cut where the reading stops.
      {"head -c 100000 /dev/zero | tr '\\0' a >&2; exit 1", std::string(kCommandMessageLimit, 'a')},
  };
  // More than a pipe holds, so the write must find the reader gone. That must not
  // end the test run with SIGPIPE, which it leaves at its default.
  const std::string job(1 << 20, 'x');
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    CommandPort port(c.command);
    ASSERT_EQ(port.Open().code, 0);
    ASSERT_EQ(port.BeginJob(PrintJob::kForm, 1).code, 0);
    const PortResult written = port.Write(job, Unhurried());
    EXPECT_EQ(written.code, 162);
    EXPECT_EQ(written.reason, std::strerror(EPIPE));
    const PortResult ended = port.EndJob(Unhurried());
    EXPECT_EQ(ended.code, 162);
    EXPECT_EQ(ended.reason, c.reason);
  }
  // One that sh cannot find is told in sh's words, whichever sh it is.
  CommandPort port("formpad-no-such-spooler");
  ASSERT_EQ(port.BeginJob(PrintJob::kForm, 1).code, 0);
  EXPECT_EQ(port.Write(job, Unhurried()).code, 162);
  const PortResult ended = port.EndJob(Unhurried());
  EXPECT_EQ(ended.code, 162);
  EXPECT_NE(ended.reason.find("formpad-no-such-spooler"), std::string::npos) << ended.reason;
  EXPECT_NE(ended.reason.find("not found"), std::string::npos) << ended.reason;
}

// However much a command writes to its standard error, the port keeps only
// the first 64 KiB, the command is never held up by it, and its first line is
// the reason when the command fails.
TEST_F(CommandPortTest, ACommandsFloodOfErrorsIsReadAndDropped) {
  const std::string out = PathOf("out");
  CommandPort port("echo 'paper jam at the tractor' >&2; head -c 2000000 /dev/zero >&2; cat > '" +
                   out + "'; echo still here >&2; exit 4");
  ASSERT_EQ(port.Open().code, 0);
  ASSERT_EQ(port.BeginJob(PrintJob::kForm, 1).code, 0);
  EXPECT_EQ(port.Write("job", Unhurried()).code, 0);
  const PortResult ended = port.EndJob(Unhurried());
  EXPECT_EQ(ended.code, printer_error::kGeneralFailure);
  EXPECT_EQ(ended.reason, "paper jam at the tractor");
  EXPECT_EQ(Read(out), "job") << "the command ran to its end";
}

// A command's standard error is a pipe the port reads in every slice of the
// job's waits, so one that writes far more there than a pipe holds still
// ends, and its job goes through.
TEST_F(CommandPortTest, CommandThatWritesMuchToItsStandardErrorIsNotHeldUp) {
  const std::string out = PathOf("out");
  CommandPort port("head -c 1000000 /dev/zero >&2; cat > '" + out + "'; echo done >&2");
  ASSERT_EQ(port.Open().code, 0);
  for (const std::string job : {"one", "two"}) {
    ASSERT_EQ(port.BeginJob(PrintJob::kForm, 1).code, 0);
    EXPECT_EQ(port.Write(job, Unhurried()).code, 0);
    EXPECT_EQ(port.EndJob(Unhurried()).code, 0);
    EXPECT_EQ(Read(out), job);
  }
}

}  // namespace
}  // namespace formpad::printers
