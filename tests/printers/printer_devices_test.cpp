#include "printers/printer_devices.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fakes/fake_scheduler.h"
#include "platform/unique_fd.h"
#include "printers/command_port.h"
#include "printers/path_port.h"
#include "printers/printer_test_support.h"

namespace formpad::printers {
namespace {

namespace fs = std::filesystem;

// A queue that is idle and takes jobs, for whatever a test does not set.
SchedulerReply IdleQueue() {
  SchedulerReply reply;
  reply.groups.Printer()
      .Enum("printer-state", IPP_PSTATE_IDLE)
      .Boolean("printer-is-accepting-jobs", true)
      .Keyword("printer-state-reasons", "none");
  return reply;
}
using namespace printer_status;
using std::chrono::milliseconds;
using test_support::LookupIn;
using test_support::Settings;

class PrinterDevicesTest : public test_support::PrinterPortsTest {};

// A watch that gives up on the job at its nth look, and counts what it is told.
struct RecordingWatch : PrinterWaitWatch {
  explicit RecordingWatch(std::size_t abandonAtLook = 0) : abandonAt(abandonAtLook) {}
  bool Abandon(std::string_view portName, JobWaitPhase /*phase*/) override {
    asked.emplace_back(portName);
    return asked.size() == abandonAt;
  }
  void JobOver() override { ++jobsOver; }

  std::size_t abandonAt;  // 0: never
  std::vector<std::string> asked;
  int jobsOver = 0;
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

// Blanks name no file anybody means: a port set to only blanks is unset, and
// so is its status file.
TEST_F(PrinterDevicesTest, UnsetEmptyOrBlankPortWritesLptNPrnInWorkingDirectory) {
  const fs::path previous = fs::current_path();
  const std::optional<std::string> settings[] = {std::nullopt, "", " ", "\t", " \t  "};
  for (const std::optional<std::string>& setting : settings) {
    SCOPED_TRACE("'" + setting.value_or("(unset)") + "'");
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    fs::current_path(dir_);
    {
      Settings variables;
      if (setting) variables = {{"FORMPAD_LPT2", *setting}, {"FORMPAD_LPT2_STATUS", *setting}};
      PrinterDevices printers(LookupIn(variables));
      EXPECT_EQ(printers.Open("LPT1"), 0);
      EXPECT_EQ(printers.Write("one"), 0);
      EXPECT_EQ(printers.Open("lpt2"), 0);  // closes LPT1 first
      EXPECT_EQ(printers.Status(1), kReady) << "a file to be is ready, and there is no status file";
      EXPECT_EQ(printers.Write("two"), 0);
      EXPECT_EQ(printers.Close(), 0);
    }
    fs::current_path(previous);
    EXPECT_EQ(Read(PathOf("lpt1.prn")), "one");
    EXPECT_EQ(Read(PathOf("lpt2.prn")), "two");
    std::vector<std::string> made;
    for (const auto& entry : fs::directory_iterator(dir_)) made.push_back(entry.path().filename());
    std::sort(made.begin(), made.end());
    EXPECT_EQ(made, (std::vector<std::string>{"lpt1.prn", "lpt2.prn"}));
  }
}

// The file nobody asked for is not made until something is printed to it; a
// port the user named is opened at once, so a path that cannot be is told early.
TEST_F(PrinterDevicesTest, DefaultFileIsMadeOnlyAtItsFirstJob) {
  const fs::path previous = fs::current_path();
  fs::current_path(dir_);
  const std::string named = PathOf("named.prn");
  {
    PrinterDevices printers(LookupIn({{"FORMPAD_LPT3", named}}));
    EXPECT_EQ(printers.Open("LPT1"), 0);
    EXPECT_EQ(printers.Status(0), kReady) << "a file to be is ready";
    EXPECT_EQ(printers.Open("LPT2"), 0);
    EXPECT_EQ(printers.Close(), 0);
    EXPECT_EQ(printers.Open("LPT3"), 0);
    EXPECT_TRUE(fs::exists(named)) << "a named port is opened when it is selected";
    EXPECT_EQ(printers.Open("LPT1"), 0);
    EXPECT_FALSE(fs::exists(PathOf("lpt1.prn")));
    EXPECT_FALSE(fs::exists(PathOf("lpt2.prn")));
    printers.BeginJob(PrintJob::kForm);
    EXPECT_TRUE(fs::exists(PathOf("lpt1.prn"))) << "the job's start opens it";
    EXPECT_EQ(printers.Write("form"), 0);
    EXPECT_EQ(printers.EndJob(), 0);
  }
  fs::current_path(previous);
  EXPECT_EQ(Read(PathOf("lpt1.prn")), "form");
  EXPECT_FALSE(fs::exists(PathOf("lpt2.prn")));
}

TEST_F(PrinterDevicesTest, DefaultFileThatCannotBeMadeFailsItsJobWithTheReason) {
  const fs::path previous = fs::current_path();
  const fs::path gone = dir_ / "gone";
  const struct {
    const char* what;
    std::function<void()> prepare;  // run in the working directory
    int code;
    int errorNumber;
    std::function<void()> mend;  // empty: the next job fails too
  } cases[] = {
      {"a directory where the file would be", [] { fs::create_directory("lpt1.prn"); }, 5, EISDIR,
       [] { fs::remove("lpt1.prn"); }},
      {"the working directory removed", [&] { fs::remove(gone); }, 2, ENOENT, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::create_directory(gone);
    fs::current_path(gone);
    c.prepare();
    PrinterDevices printers(LookupIn({}));
    EXPECT_EQ(printers.Open("LPT1"), 0) << "nothing is tried before a job";
    printers.BeginJob(PrintJob::kForm);
    EXPECT_EQ(printers.Write("form"), c.code);
    EXPECT_EQ(printers.EndJob(), c.code);
    EXPECT_TRUE(printers.FailureReason().starts_with(std::strerror(c.errorNumber)))
        << printers.FailureReason();
    EXPECT_NE(printers.FailureReport().find("LPT1 ("), std::string::npos)
        << printers.FailureReport();
    if (c.mend) {
      c.mend();
      EXPECT_EQ(printers.Write("again"), 0) << "the next job opens it afresh";
      EXPECT_EQ(Read("lpt1.prn"), "again");
    } else {
      EXPECT_EQ(printers.Write("again"), c.code);
    }
    fs::current_path(previous);
    fs::remove_all(gone);
  }
}

// Errors 2 and 5 that the user can mend say what to look at. The modes are
// only asked of a user who is not root, so where the test runs as root its
// ports are opened by a child that has become nobody; a device node is made
// for it then (a null device that only root may write, as a printer is only
// for its group).
TEST_F(PrinterDevicesTest, FailuresTheUserCanMendSayWhatToCheck) {
  constexpr uid_t kNobody = 65534;
  const bool root = geteuid() == 0;
  const std::string node = PathOf("lp0");
  const std::string locked = PathOf("locked");
  fs::create_directory(locked);
  fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_exec |
                              fs::perms::others_exec);
  const bool haveNode = root && mknod(node.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
  const struct Case {
    const char* what;
    bool defaultFile;    // the default file, in the locked folder
    std::string target;  // empty: no case here
    int code;
    std::string reason;
  } cases[] = {
      {"a device that is not there", false, "/dev/formpad-none/lp9", 2,
       std::string(std::strerror(ENOENT)) +
           ": check the printer and the path /dev/formpad-none/lp9"},
      {"a device the user may not write", false, haveNode ? node : "", 5,
       std::string(std::strerror(EACCES)) + ": join the group of " + node +
           " (lp; see ls -l), log in again"},
      {"a file the user may not write", false, locked + "/out.prn", 5,
       std::string(std::strerror(EACCES)) + ": ls -l shows who may write it and its folder"},
      {"the default file in a folder the user may not write", true, "", 5,
       std::string(std::strerror(EACCES)) + ": cannot make lpt1.prn in " + locked +
           "; set FORMPAD_LPT1"},
  };
  int results[2];
  ASSERT_EQ(pipe(results), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0) << std::strerror(errno);
  if (child == 0) {
    close(results[0]);
    if (root && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) {
      _exit(1);
    }
    std::string outcome;
    for (const Case& c : cases) {
      if (!c.defaultFile && c.target.empty()) {
        outcome += "skipped\n";
        continue;
      }
      if (c.defaultFile && chdir(locked.c_str()) != 0) _exit(1);
      PrinterDevices printers(
          LookupIn(c.defaultFile ? Settings{} : Settings{{"FORMPAD_LPT1", c.target}}));
      int code = printers.Open("LPT1");
      if (c.defaultFile) {
        printers.BeginJob(PrintJob::kForm);
        code = printers.Write("form");
      }
      outcome += std::to_string(code) + " " + printers.FailureReason() + "\n";
    }
    const bool sent =
        write(results[1], outcome.data(), outcome.size()) == static_cast<ssize_t>(outcome.size());
    _exit(sent ? 0 : 1);
  }
  close(results[1]);
  const std::string outcome = Drain(results[0]);
  close(results[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::istringstream lines(outcome);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    if (line == "skipped") continue;  // no device node where the test is not root
    EXPECT_EQ(line, std::to_string(c.code) + " " + c.reason);
  }
}

TEST_F(PrinterDevicesTest, FullDeviceIsOutOfPaper) {
  PrinterDevices printers(LookupIn({{"FORMPAD_LPT1", "/dev/full"}}));
  // /dev/full has no printer status to give, so it is taken as ready.
  EXPECT_EQ(printers.Status(0), kReady);
  ASSERT_EQ(printers.Open("LPT1"), 0);
  EXPECT_EQ(printers.Status(0), kReady);
  EXPECT_EQ(printers.Write("x"), 159);
  EXPECT_EQ(printers.FailureReport(), std::string("LPT1 (/dev/full): ") + std::strerror(ENOSPC));
  EXPECT_EQ(printers.FailureReason(), std::strerror(ENOSPC));
  EXPECT_EQ(printers.Close(), 0);
}

constexpr const char* kFolderMissing = ": a folder on its path is missing";

TEST_F(PrinterDevicesTest, OpenFailureNamesPortPathAndReason) {
  Put(PathOf("plain"), "");
  const struct {
    std::string target;
    int code;
    int errorNumber;
    std::string shown;  // the target as the report, bound for standard error, shows it
    std::string hint;   // after the system's words
  } cases[] = {
      {PathOf("missing/lpt.prn"), 2, ENOENT, PathOf("missing/lpt.prn"), kFolderMissing},
      {PathOf("plain/lpt.prn"), 3, ENOTDIR, PathOf("plain/lpt.prn"), ""},
      {dir_.string(), 5, EISDIR, dir_.string(), ""},
      {PathOf("\033[2J\a\n\xc2\x9b/r\xc3\xa9sum\xc3\xa9"), 2, ENOENT,
       PathOf("\\x1b[2J\\x07\\x0a\\xc2\\x9b/r\xc3\xa9sum\xc3\xa9"), kFolderMissing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    PrinterDevices printers(LookupIn({{"FORMPAD_LPT2", c.target}}));
    EXPECT_EQ(printers.Open("LPT2"), c.code);
    const std::string reason = std::strerror(c.errorNumber) + c.hint;
    EXPECT_EQ(printers.FailureReport(), "LPT2 (" + c.shown + "): " + reason);
    EXPECT_EQ(printers.FailureReason(), reason);
    EXPECT_EQ(printers.Write("x"), 162);  // nothing was opened
  }
  PrinterDevices printers(LookupIn({}));
  for (const char* name : {"LPT4", "LPT0", "COM1", "LPT", ""}) {
    EXPECT_EQ(printers.Open(name), 2) << name;
    EXPECT_EQ(printers.FailureReason(), "no such printer") << name;
  }
}

TEST_F(PrinterDevicesTest, CommandGetsOneRunPerJob) {
  const std::string out = PathOf("counts");
  PrinterDevices printers(LookupIn({{"FORMPAD_LPT3", "|wc -c >> '" + out + "'"}}));
  ASSERT_EQ(printers.Open("LPT3"), 0);
  EXPECT_EQ(printers.Status(2), kReady);
  printers.BeginJob(PrintJob::kForm);
  EXPECT_EQ(printers.Write("abc"), 0);
  EXPECT_EQ(printers.Write("de"), 0);
  EXPECT_EQ(printers.EndJob(), 0);
  EXPECT_EQ(Read(out), "5\n");
  // Outside a job, a write is a whole job and is spooled before Write returns.
  EXPECT_EQ(printers.Write("hello!"), 0);
  EXPECT_EQ(Read(out), "5\n6\n");
  // Closing in the middle of a job gives it up: its run is ended before it
  // sees the end of its input, so it makes nothing of the half it got.
  printers.BeginJob(PrintJob::kForm);
  EXPECT_EQ(printers.Write("xy"), 0);
  EXPECT_EQ(printers.Close(), 0);
  EXPECT_EQ(Read(out), "5\n6\n");
}

// The command reads its job from a pipe, writes its output nowhere and its
// errors into a pipe of the program's, and runs in a session of its own with
// no controlling terminal: /dev/tty cannot be opened to draw on the screen
// or take keys, whichever terminal the test itself runs on.
TEST_F(PrinterDevicesTest, CommandReadsThePipeAndKeepsOffTheTerminal) {
  const std::string out = PathOf("fds");
  PrinterDevices printers(LookupIn(
      {{"FORMPAD_LPT1",
        "|fds=$(cd /proc/$$/fd && readlink 0 1 2); echo \"$fds\" > '" + out +
            "'; if (exec </dev/tty) 2>/dev/null; then echo tty; else echo no-tty; fi >> '" + out +
            "'; sid=$(cut -d' ' -f6 /proc/$$/stat); echo \"$sid $$\" >> '" + out +
            "'; cat >/dev/null"}}));
  ASSERT_EQ(printers.Open("LPT1"), 0);
  EXPECT_EQ(printers.Write("job"), 0);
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

// However much a command writes to its standard error, the program keeps only
// the first 64 KiB, the command is never held up by it, and its first line is
// the reason when the command fails.
TEST_F(PrinterDevicesTest, ACommandsFloodOfErrorsIsReadAndDropped) {
  const std::string out = PathOf("out");
  PrinterDevices printers(LookupIn({{"FORMPAD_LPT1",
                                     "|echo 'paper jam at the tractor' >&2; head -c 2000000 "
                                     "/dev/zero >&2; cat > '" +
                                         out + "'; echo still here >&2; exit 4"}}));
  ASSERT_EQ(printers.Open("LPT1"), 0);
  printers.BeginJob(PrintJob::kForm);
  EXPECT_EQ(printers.Write("job"), 0);
  EXPECT_EQ(printers.EndJob(), printer_error::kGeneralFailure);
  EXPECT_EQ(printers.FailureReason(), "paper jam at the tractor");
  EXPECT_EQ(Read(out), "job") << "the command ran to its end";
}

TEST_F(PrinterDevicesTest, FailedCommandFailsItsJob) {
  const struct {
    std::string command;
    std::string reason;
    std::string reported = {};  // the reason in the report for standard error; empty: the same
  } cases[] = {
      {"|exit 3", "command exited with status 3"},
      {"|exit 127", "command could not be started"},
      {"|kill -9 $$", std::string("command ended by signal 9 (") + strsignal(SIGKILL) + ")"},
      // In its own words once it has any: the first line of its standard
      // error that holds more than blanks, without the blanks around it.
      {"|echo 'lp: The printer or class does not exist.' >&2; exit 1",
       "lp: The printer or class does not exist."},
      {"|printf 'first line\\nsecond line\\n' >&2; exit 2", "first line"},
      {"|printf ' \\t\\r\\n\\n  lp: no queue \\r\\nmore' >&2; exit 1", "lp: no queue"},
      {"|printf 'no line end' >&2; exit 1", "no line end"},
      {"|printf ' \\n\\t\\n' >&2; exit 4", "command exited with status 4"},
      {"|echo going >&2; kill -9 $$", "going"},
      // Bytes as they came: making them fit for the screen is the screen's
      // task. The report, bound for standard error, escapes them.
      {"|printf 'bad \\001\\033[2J\\377 bytes\\n' >&2; exit 1", "bad \001\033[2J\377 bytes",
       "bad \\x01\\x1b[2J\\xff bytes"},
      // A message longer than is read is cut where the reading stops.
      {"|head -c 100000 /dev/zero | tr '\\0' a >&2; exit 1",
       std::string(kCommandMessageLimit, 'a')},
  };
  // More than a pipe holds, so the write must find the reader gone. That must not
  // end the test run with SIGPIPE, which it leaves at its default.
  const std::string job(1 << 20, 'x');
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    PrinterDevices printers(LookupIn({{"FORMPAD_LPT1", c.command}}));
    ASSERT_EQ(printers.Open("LPT1"), 0);
    printers.BeginJob(PrintJob::kForm);
    EXPECT_EQ(printers.Write(job), 162);
    EXPECT_EQ(printers.FailureReport(), "LPT1 (" + c.command + "): " + std::strerror(EPIPE));
    EXPECT_EQ(printers.EndJob(), 162);
    EXPECT_EQ(printers.FailureReason(), c.reason);
    EXPECT_EQ(printers.FailureReport(),
              "LPT1 (" + c.command + "): " + (c.reported.empty() ? c.reason : c.reported));
  }
  // One that sh cannot find is told in sh's words, whichever sh it is.
  PrinterDevices printers(LookupIn({{"FORMPAD_LPT1", "|formpad-no-such-spooler"}}));
  ASSERT_EQ(printers.Open("LPT1"), 0);
  EXPECT_EQ(printers.Write(job), 162);
  const std::string reason = printers.FailureReason();
  EXPECT_NE(reason.find("formpad-no-such-spooler"), std::string::npos) << reason;
  EXPECT_NE(reason.find("not found"), std::string::npos) << reason;
}

// The descriptors a job takes (a command's two pipes, for its input and its
// standard error, and a file opened afresh) go with the job, however it ends;
// only the open port's own descriptor stays, and it goes with the port.
TEST_F(PrinterDevicesTest, NoDescriptorOutlivesItsJobOrItsPort) {
  const auto openDescriptors = [] {
    return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
  };
  const auto before = openDescriptors();
  {
    PrinterDevices printers(LookupIn({{"FORMPAD_LPT1", "|cat >/dev/null"},
                                      {"FORMPAD_LPT2", "|echo no >&2; exit 1"},
                                      {"FORMPAD_LPT3", PathOf("out.prn")}}));
    for (const char* port : {"LPT1", "LPT2", "LPT3"}) {
      SCOPED_TRACE(port);
      ASSERT_EQ(printers.Open(port), 0);
      printers.Write("a whole job");  // through, or failed by the command
      printers.BeginJob(PrintJob::kForm);
      printers.Write("half a job");
      EXPECT_EQ(printers.Close(), 0) << "given up on";
      EXPECT_EQ(openDescriptors(), before) << "after closing " << port;
    }
    ASSERT_EQ(printers.Open("LPT3"), 0);
    printers.BeginJob(PrintJob::kForm);
    printers.Write("half a job");
  }
  EXPECT_EQ(openDescriptors(), before) << "after the devices went in the middle of a job";
}

// A descriptor the program holds without close-on-exec (a library's, or one
// of its own opened carelessly) is not the spooler's to keep open: the
// command has its three streams and nothing else.
TEST_F(PrinterDevicesTest, ACommandInheritsOnlyItsThreeStreams) {
  const UniqueFd careless(open("/dev/null", O_RDONLY));
  ASSERT_TRUE(careless.Valid());
  const std::string out = PathOf("fds");
  const std::string check = "/proc/$$/fd/" + std::to_string(careless.Get());
  CommandPort port("if [ -e " + check + " ]; then echo open; else echo closed; fi >" + out +
                   "; cat >/dev/null");
  const JobWait wait{[] { return std::string(); }, milliseconds(5000)};
  ASSERT_EQ(port.Open().code, 0);
  ASSERT_EQ(port.BeginJob(PrintJob::kForm, 1).code, 0);
  ASSERT_EQ(port.Write("a form", wait).code, 0);
  ASSERT_EQ(port.EndJob(wait).code, 0);
  EXPECT_EQ(Read(out), "closed\n");
}

// A command's standard error is a pipe the port reads in every slice of the
// job's waits, so one that writes far more there than a pipe holds still
// ends, and its job goes through.
TEST_F(PrinterDevicesTest, CommandThatWritesMuchToItsStandardErrorIsNotHeldUp) {
  const std::string out = PathOf("out");
  PrinterDevices printers(LookupIn(
      {{"FORMPAD_LPT2", "|head -c 1000000 /dev/zero >&2; cat > '" + out + "'; echo done >&2"}}));
  ASSERT_EQ(printers.Open("LPT2"), 0);
  for (const std::string job : {"one", "two"}) {
    printers.BeginJob(PrintJob::kForm);
    EXPECT_EQ(printers.Write(job), 0);
    EXPECT_EQ(printers.EndJob(), 0);
    EXPECT_EQ(Read(out), job);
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

TEST_F(PrinterDevicesTest, FifoWithNoReaderFailsAtOnceAtOpenAndAtTheNextJob) {
  const std::string fifo = PathOf("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  PrinterDevices printers(LookupIn({{"FORMPAD_LPT2", fifo}}));
  EXPECT_EQ(printers.Open("LPT2"), 152);
  EXPECT_EQ(printers.FailureReport(), "LPT2 (" + fifo + "): no reader on the FIFO");

  int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ASSERT_EQ(printers.Open("LPT2"), 0);
  printers.BeginJob(PrintJob::kForm);
  EXPECT_EQ(printers.Write("one"), 0);
  EXPECT_EQ(printers.EndJob(), 0);
  EXPECT_EQ(Drain(reader), "one");

  // The reader goes between jobs: the next job finds out before it writes.
  close(reader);
  printers.BeginJob(PrintJob::kForm);
  EXPECT_EQ(printers.Write("two"), 152);
  EXPECT_EQ(printers.EndJob(), 152);
  EXPECT_EQ(printers.FailureReport(), "LPT2 (" + fifo + "): no reader on the FIFO");

  // One that comes back is printed to again, without selecting the port anew.
  reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(printers.Write("three"), 0);
  EXPECT_EQ(Drain(reader), "three");
  EXPECT_EQ(printers.Close(), 0);
  close(reader);
}

TEST_F(PrinterDevicesTest, PrinterThatStopsTakingBytesFailsItsJobAndCanPrintLater) {
  const std::string fifo = PathOf("stalled");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);  // reads only when told
  ASSERT_GE(reader, 0);
  PrinterDevices printers(LookupIn({{"FORMPAD_LPT1", fifo}}), {}, milliseconds(100));
  ASSERT_EQ(printers.Open("LPT1"), 0);
  printers.BeginJob(PrintJob::kForm);
  EXPECT_EQ(printers.Write(std::string(1 << 20, 'x')), 160);  // far more than a FIFO holds
  EXPECT_EQ(printers.EndJob(), 0);
  EXPECT_EQ(printers.FailureReport(), "LPT1 (" + fifo + "): took no bytes for 100 ms");
  const std::string taken = Drain(reader);
  EXPECT_FALSE(taken.empty());
  EXPECT_LT(taken.size(), std::size_t{1} << 20);
  EXPECT_EQ(printers.Write("next"), 0);
  EXPECT_EQ(Drain(reader), "next");
  close(reader);
}

TEST_F(PrinterDevicesTest, PrinterThatTakesNoBytesCanBeAbandonedBeforeItsStallLimit) {
  const std::string fifo = PathOf("stalled");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);  // reads only when told
  ASSERT_GE(reader, 0);
  RecordingWatch watch(1);
  PrinterDevices printers(LookupIn({{"FORMPAD_LPT2", fifo}}), {}, milliseconds(20000), &watch);
  ASSERT_EQ(printers.Open("LPT2"), 0);
  printers.BeginJob(PrintJob::kForm);
  EXPECT_EQ(printers.Write(std::string(1 << 20, 'x')), 162);
  EXPECT_EQ(printers.FailureReport(), "LPT2 (" + fifo + "): abandoned");
  EXPECT_EQ(watch.jobsOver, 0) << "the job is not over before its end";
  printers.EndJob();
  EXPECT_EQ(watch.asked, std::vector<std::string>{"LPT2"});
  EXPECT_EQ(watch.jobsOver, 1);
  Drain(reader);
  EXPECT_EQ(printers.Write("next"), 0) << "the port prints again";
  EXPECT_EQ(Drain(reader), "next");
  EXPECT_EQ(watch.asked.size(), 1U) << "a job that never waits is never watched";
  close(reader);
}

// The program sets its watch after the devices are made and takes it away at
// its end, which may come in the middle of a job: the watch then hears the
// job is over at once and nothing of it later, so it may go.
TEST_F(PrinterDevicesTest, WatchTakenAwayInTheMiddleOfAJobIsToldItIsOverForIt) {
  const std::string fifo = PathOf("stalled");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);  // never reads
  ASSERT_GE(reader, 0);
  RecordingWatch first;
  RecordingWatch second;
  // The watch first looks after 20 ms, so a stall of 150 ms is watched.
  PrinterDevices printers(LookupIn({{"FORMPAD_LPT1", fifo}}), {}, milliseconds(150), nullptr,
                          milliseconds(20));
  printers.SetWaitWatch(&first);
  ASSERT_EQ(printers.Open("LPT1"), 0);
  printers.BeginJob(PrintJob::kForm);
  EXPECT_EQ(printers.Write(std::string(1 << 20, 'x')), 160);
  ASSERT_FALSE(first.asked.empty());
  printers.SetWaitWatch(&second);
  EXPECT_EQ(first.jobsOver, 1);
  printers.EndJob();
  EXPECT_EQ(first.jobsOver, 1) << "the end of the job reaches the watch no more";
  EXPECT_EQ(second.jobsOver, 0) << "nor one that never saw the job";
  printers.SetWaitWatch(nullptr);
  EXPECT_EQ(second.jobsOver, 0);
  EXPECT_EQ(printers.Write(std::string(1 << 20, 'x')), 160) << "a stalled job with no watch";
  EXPECT_EQ(second.asked.size(), 0U);
  close(reader);
}

// A command cut short is ended with all it started, so nothing of it outlives
// the job: a child it left running in the background counts as much as itself.
TEST_F(PrinterDevicesTest, CommandCutShortIsEndedWithItsWholeProcessGroup) {
  const std::string childFile = PathOf("child");
  const std::string command = "|sleep 100 & echo $! > '" + childFile + "'; wait";
  const auto childStarted = [&] { return WrittenPid(childFile).has_value(); };
  enum class Cut { kStalled, kEndRequested, kDevicesGone, kAbandoned, kAbandonedWriting };
  const struct {
    Cut cut;
    const char* what;
  } cases[] = {
      {Cut::kStalled, "its job stalled"},
      {Cut::kEndRequested, "the end asked for while it runs"},
      {Cut::kDevicesGone, "the devices gone in the middle of its job"},
      {Cut::kAbandoned, "its job abandoned while it runs"},
      {Cut::kAbandonedWriting, "its job abandoned while it takes no bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(childFile);
    // The end is asked for only after the wait for the command has looked a few
    // times, so a wait that looks once and then blocks would never see it.
    int looks = 0;
    const auto endRequested = [&] { return c.cut == Cut::kEndRequested && ++looks > 3; };
    // Likewise the watch gives up only at its third look.
    const bool abandoned = c.cut == Cut::kAbandoned || c.cut == Cut::kAbandonedWriting;
    RecordingWatch watch(abandoned ? 3 : 0);
    // Long enough a stall limit that only the watch can cut the stalled write short.
    const milliseconds stallLimit(c.cut == Cut::kAbandonedWriting ? 20000 : 100);
    std::optional<PrinterDevices> printers;
    printers.emplace(LookupIn({{"FORMPAD_LPT3", command}}), endRequested, stallLimit, &watch,
                     milliseconds(20));
    ASSERT_EQ(printers->Open("LPT3"), 0);
    printers->BeginJob(PrintJob::kForm);
    ASSERT_TRUE(Eventually(childStarted));
    const pid_t child = *WrittenPid(childFile);
    switch (c.cut) {
      case Cut::kStalled:
        EXPECT_EQ(printers->Write(std::string(1 << 20, 'x')), 160);
        EXPECT_EQ(printers->EndJob(), 160);
        EXPECT_EQ(printers->FailureReport(), "LPT3 (" + command + "): took no bytes for 100 ms");
        break;
      case Cut::kEndRequested:
        EXPECT_EQ(printers->Write("job"), 0);
        EXPECT_EQ(printers->EndJob(), 162);
        EXPECT_EQ(printers->FailureReport(), "LPT3 (" + command + "): the program is ending");
        break;
      case Cut::kDevicesGone:
        EXPECT_EQ(printers->Write("job"), 0);
        printers.reset();
        break;
      case Cut::kAbandoned:
        EXPECT_EQ(printers->Write("job"), 0);
        EXPECT_EQ(printers->EndJob(), 162);
        EXPECT_EQ(printers->FailureReport(), "LPT3 (" + command + "): abandoned");
        break;
      case Cut::kAbandonedWriting:
        EXPECT_EQ(printers->Write(std::string(1 << 20, 'x')), 162);
        EXPECT_EQ(printers->EndJob(), 162);
        EXPECT_EQ(printers->FailureReport(), "LPT3 (" + command + "): abandoned");
        break;
    }
    if (abandoned) {
      EXPECT_EQ(watch.asked, std::vector<std::string>(3, "LPT3"));
      EXPECT_EQ(watch.jobsOver, 1) << "told once that the job is over";
    }
    EXPECT_TRUE(Eventually([child] { return !Alive(child); })) << "child " << child;
    if (Alive(child)) kill(child, SIGKILL);  // not left behind by a failing test either
  }
}

TEST_F(PrinterDevicesTest, FileThatIsGoneOrReplacedIsOpenedAfreshBeforeTheNextJob) {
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
    PrinterDevices printers(LookupIn({{"FORMPAD_LPT1", out}}));
    ASSERT_EQ(printers.Open("LPT1"), 0);
    EXPECT_EQ(printers.Write("first "), 0);
    c.change();
    printers.BeginJob(PrintJob::kForm);
    EXPECT_EQ(printers.Write("second"), 0);
    EXPECT_EQ(printers.EndJob(), 0);
    EXPECT_EQ(Read(out), c.atPath);
    EXPECT_EQ(Read(old), c.atOld);
  }
}

TEST_F(PrinterDevicesTest, FileThatCannotBeOpenedAfreshFailsTheJobWithItsReason) {
  const std::string folder = PathOf("spool");
  const std::string out = folder + "/out.prn";
  fs::create_directory(folder);
  PrinterDevices printers(LookupIn({{"FORMPAD_LPT1", out}}));
  ASSERT_EQ(printers.Open("LPT1"), 0);
  fs::remove_all(folder);
  printers.BeginJob(PrintJob::kForm);
  EXPECT_EQ(printers.Write("lost"), 2);
  EXPECT_EQ(printers.EndJob(), 2);
  EXPECT_EQ(printers.FailureReport(),
            "LPT1 (" + out + "): " + std::strerror(ENOENT) + kFolderMissing);
  fs::create_directory(folder);
  EXPECT_EQ(printers.Write("kept"), 0);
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
TEST_F(PrinterDevicesTest, FileThatCannotTakeAWholeJobKeepsOnlyTheWholeOnes) {
  const std::string out = PathOf("forms.prn");
  const auto form = [](char number) {  // 30 bytes
    std::string text = std::string("form ") + number + ' ';
    text.resize(29, '.');
    return text + '\n';
  };
  PrinterDevices printers(LookupIn({{"FORMPAD_LPT1", out}}));
  ASSERT_EQ(printers.Open("LPT1"), 0);
  const std::string wholeForms = form('1') + form('2') + form('3');
  {
    const FileSizeLimit limit(100);
    for (const char number : {'1', '2', '3'}) ASSERT_EQ(printers.Write(form(number)), 0);
    printers.BeginJob(PrintJob::kForm);
    EXPECT_EQ(printers.Write(form('4')), 162) << "10 bytes fit, then the file is too large";
    EXPECT_EQ(printers.FailureReport(), "LPT1 (" + out + "): " + std::strerror(EFBIG));
    EXPECT_EQ(Read(out), wholeForms);
    EXPECT_EQ(printers.Write("the rest"), 162);
    EXPECT_EQ(printers.EndJob(), 162);
    EXPECT_EQ(Read(out), wholeForms);
  }
  EXPECT_EQ(printers.Write(form('4')), 0) << "room again";
  EXPECT_EQ(Read(out), wholeForms + form('4'));
}

// However a job ends short of its EndJob (the devices destroyed, closed, the
// port opened anew or another one, as an exception out of a job does),
// nothing of it counts as printed, on any kind of port: a file is taken back
// to what it held before the job; a command is ended, never seeing the end
// of half a job; a queue never gets the job, and nothing waits for the
// scheduler that would hold it.
TEST_F(PrinterDevicesTest, AJobEndedShortPrintsNothingOnAnyPort) {
  const std::string out = PathOf("forms.prn");
  const std::string got = PathOf("got");
  const std::string whole = PathOf("whole");
  const struct {
    const char* how;
    std::function<void(std::optional<PrinterDevices>&)> endShort;
  } endings[] = {
      {"the devices destroyed", [](auto& printers) { printers.reset(); }},
      {"closed", [](auto& printers) { EXPECT_EQ(printers->Close(), 0); }},
      {"the port opened anew", [](auto& printers) { EXPECT_EQ(printers->Open("LPT1"), 0); }},
      {"another port opened",
       [](auto& printers) { EXPECT_EQ(printers->Open("LPT2"), 2) << "no such file"; }},
  };
  const auto devices = [](std::optional<PrinterDevices>& printers, const std::string& target) {
    printers.emplace(
        LookupIn({{"FORMPAD_LPT1", target}, {"FORMPAD_LPT2", "/nonexistent/formpad/lpt2"}}));
    ASSERT_EQ(printers->Open("LPT1"), 0) << printers->FailureReport();
  };
  for (const auto& ending : endings) {
    SCOPED_TRACE(ending.how);
    std::optional<PrinterDevices> printers;
    {
      SCOPED_TRACE("a file");
      Put(out, "earlier ");
      devices(printers, out);
      EXPECT_EQ(printers->Write("whole "), 0);
      printers->BeginJob(PrintJob::kForm);
      EXPECT_EQ(printers->Write("HALF-OF-A-FORM"), 0);
      EXPECT_EQ(Read(out), "earlier whole HALF-OF-A-FORM") << "a file takes each write at once";
      ending.endShort(printers);
      EXPECT_EQ(Read(out), "earlier whole ");
    }
    {
      SCOPED_TRACE("a command");
      fs::remove(got);
      fs::remove(whole);
      // (One that ignores SIGTERM, and the order of the group's end and its
      // input's, is CommandPortTest's: its grace would cost each ending here
      // half a second.)
      devices(printers, "|cat >" + got + "; echo whole >" + whole);
      printers->BeginJob(PrintJob::kForm);
      EXPECT_EQ(printers->Write("HALF-OF-A-FORM"), 0);
      ASSERT_TRUE(Eventually([&got] { return fs::exists(got); }));
      ending.endShort(printers);
      EXPECT_FALSE(fs::exists(whole)) << "the spooler saw the end of half a job";
    }
    {
      SCOPED_TRACE("a queue");
      FakeScheduler scheduler(IdleQueue());
      scheduler.Answer(IPP_OP_PRINT_JOB, SchedulerReply::Held());
      devices(printers, "cups:formpadtest");
      printers->BeginJob(PrintJob::kForm);
      EXPECT_EQ(printers->Write("HALF-OF-A-FORM"), 0);
      ending.endShort(printers);
      EXPECT_EQ(scheduler.Held(), 0U) << "a request is held";
      EXPECT_EQ(scheduler.Requests(IPP_OP_PRINT_JOB).size(), 0U) << "a Print-Job was sent";
      for (const SchedulerRequest& request : scheduler.Requests()) {
        EXPECT_EQ(request.body.find("HALF-OF-A-FORM"), std::string::npos) << request.line;
      }
    }
  }
}

// A job is taken out of a file only while its bytes are the file's last: what
// another writer appended meanwhile stays, and a file emptied under the job
// (a copy-and-truncate rotation) is not made to grow again.
TEST_F(PrinterDevicesTest, FileChangedUnderAJobCutShortIsLeftAsItIs) {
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
    PrinterDevices printers(LookupIn({{"FORMPAD_LPT1", out}}));
    ASSERT_EQ(printers.Open("LPT1"), 0);
    printers.BeginJob(PrintJob::kForm);
    EXPECT_EQ(printers.Write("HALF-OF-A-FORM"), 0);
    c.meanwhile();
    EXPECT_EQ(printers.Close(), 0);
    EXPECT_EQ(Read(out), c.left);
  }
}

// A job to a file holds its lock: another program's lock is waited for, as
// long as the stall limit, and the file gets no byte meanwhile.
TEST_F(PrinterDevicesTest, AJobWaitsForAnotherWritersLockOnItsFile) {
  const std::string out = PathOf("shared.prn");
  Put(out, "");
  PrinterDevices printers(LookupIn({{"FORMPAD_LPT1", out}}), {}, milliseconds(300));
  ASSERT_EQ(printers.Open("LPT1"), 0);
  const UniqueFd other(open(out.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
  ASSERT_EQ(flock(other.Get(), LOCK_EX), 0);
  printers.BeginJob(PrintJob::kForm);
  EXPECT_EQ(printers.Write("MINE"), 160);
  EXPECT_EQ(printers.FailureReason(), "another program holds " + out + " locked for 300 ms");
  EXPECT_EQ(printers.EndJob(), 160);
  EXPECT_EQ(Read(out), "");

  std::thread releaser([&other] {
    std::this_thread::sleep_for(milliseconds(100));
    EXPECT_EQ(write(other.Get(), "THEIRS ", 7), 7);
    flock(other.Get(), LOCK_UN);
  });
  printers.BeginJob(PrintJob::kForm);
  EXPECT_EQ(printers.Write("MINE"), 0);
  EXPECT_EQ(printers.EndJob(), 0);
  releaser.join();
  EXPECT_EQ(Read(out), "THEIRS MINE");
  EXPECT_EQ(flock(other.Get(), LOCK_EX | LOCK_NB), 0) << "the job's end let the lock go";
}

// Printer files hold taxpayer IDs: a file the port makes is its owner's
// alone. A named path is followed, as devices are often links; the default
// file is not, so a link planted in a shared folder sends no form elsewhere.
TEST_F(PrinterDevicesTest, PrinterFilesArePrivateAndTheDefaultOneIsNoLink) {
  const fs::path previous = fs::current_path();
  fs::current_path(dir_);
  const std::string elsewhere = PathOf("elsewhere.prn");
  const std::string named = PathOf("named.prn");
  Put(elsewhere, "theirs");
  fs::create_symlink(elsewhere, PathOf("lpt1.prn"));
  fs::create_symlink(PathOf("nowhere.prn"), PathOf("lpt2.prn"));
  const mode_t oldMask = umask(022);
  {
    PrinterDevices printers(LookupIn({{"FORMPAD_LPT3", named}}));
    for (const char* port : {"LPT1", "LPT2"}) {
      SCOPED_TRACE(port);
      ASSERT_EQ(printers.Open(port), 0);
      EXPECT_EQ(printers.Write("form"), 5);
      EXPECT_EQ(printers.FailureReason(),
                std::string("lpt") + port[3] + ".prn is a symbolic link, which is not followed");
    }
    EXPECT_EQ(printers.Open("LPT3"), 0);
    EXPECT_EQ(printers.Write("form"), 0);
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
TEST_F(PrinterDevicesTest, FileOnAFullFilesystemKeepsOnlyWholeForms) {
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
    PrinterDevices printers(LookupIn({{"FORMPAD_LPT1", out}}));
    if (printers.Open("LPT1") != 0) _exit(1);
    std::ostringstream outcome;  // each form's end, its first failed write, and the reason
    for (int form = 1; form <= 8; ++form) {
      printers.BeginJob(PrintJob::kForm);
      int code = 0;
      for (int row = 0; row < 60 && code == 0; ++row) code = printers.Write(line);
      outcome << printers.EndJob() << ' ' << code << ' ' << printers.FailureReason() << '\n';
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
class OwnTerminalTest : public PrinterDevicesTest {
 protected:
  void SetUp() override {
    PrinterDevicesTest::SetUp();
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
    PrinterDevicesTest::TearDown();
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
    PrinterDevices printers(LookupIn({{"FORMPAD_LPT2", name}}));
    EXPECT_EQ(printers.Open("LPT2"), 5);
    EXPECT_EQ(printers.FailureReport(), "LPT2 (" + name + "): the program's own terminal");
    EXPECT_EQ(printers.Write("x"), 162);  // nothing was opened
  }
  // Any other terminal, such as a serial line with a printer on it, is a device.
  PrinterDevices printers(LookupIn({{"FORMPAD_LPT2", ptys_[1].slavePath}}));
  ASSERT_EQ(printers.Open("LPT2"), 0);
  EXPECT_EQ(printers.Write("x"), 0);
  char got = 0;
  EXPECT_EQ(read(ptys_[1].master, &got, 1), 1);
  EXPECT_EQ(got, 'x');
}

TEST_F(PrinterDevicesTest, BarWithNoCommandIsRefused) {
  for (const auto& [target, shown] :
       {std::pair<std::string, std::string>{"|", "|"}, {"|   ", "|   "}, {"| \t", "| \\x09"}}) {
    SCOPED_TRACE(shown);
    PrinterDevices printers(LookupIn({{"FORMPAD_LPT3", target}}));
    EXPECT_EQ(printers.Open("LPT3"), 2);
    EXPECT_EQ(printers.FailureReport(), "LPT3 (" + shown + "): no command after the bar");
    EXPECT_EQ(printers.Write("x"), 162);
  }
}

TEST_F(PrinterDevicesTest, StatusFileIsReadAtEveryRequest) {
  const std::string statusFile = PathOf("status");
  // The status file wins over the device's own status.
  PrinterDevices printers(
      LookupIn({{"FORMPAD_LPT2", "/dev/null"}, {"FORMPAD_LPT2_STATUS", statusFile}}));
  // Each not-ready byte says why: the bits in words, or why the file holds none.
  const std::string held = "status file " + statusFile + " holds '";
  const struct {
    std::optional<std::string> content;
    std::uint8_t status;
    std::string reason;
  } cases[] = {
      {"0x90", kReady, ""},
      {" 0xB0\n", kReady | kOutOfPaper, "the printer reports: out of paper"},
      {"144", kReady, ""},
      {"0220\n", kReady, ""},
      {"0x18", 0x18, "the printer reports: I/O error, busy"},
      {"0x80", 0x80, "the printer reports: off line"},
      {"garbage", kUnreachable, held + "garbage', not a status byte"},
      {"", kUnreachable, held + "', not a status byte"},
      {"0x190", kUnreachable, held + "0x190', not a status byte"},
      {"-1", kUnreachable, held + "-1', not a status byte"},
      {"0x90 junk", kUnreachable, held + "0x90 junk', not a status byte"},
      {std::string(80, '7'), kUnreachable, held + std::string(64, '7') + "...', not a status byte"},
      // A byte in its first 64, and more after them: not a status file.
      {"0x90" + std::string(70, ' '), kUnreachable, held + "0x90...', not a status byte"},
      {"256", kUnreachable, held + "256', not a status byte"},
      {std::nullopt, kUnreachable, "status file " + statusFile + ": No such file or directory"},
      {"0xff", 0xFF, "the printer reports: out of paper, not answering"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content.value_or("(no file)"));
    if (c.content) {
      Put(statusFile, *c.content);
    } else {
      fs::remove(statusFile);
    }
    EXPECT_EQ(printers.Status(1), c.status);
    EXPECT_EQ(printers.StatusReason(1), c.reason);
  }
  // A FIFO that nobody writes to holds nothing, and is not waited on (the
  // fixture's alarm ends a test that hangs).
  fs::remove(statusFile);
  ASSERT_EQ(mkfifo(statusFile.c_str(), 0600), 0);
  EXPECT_EQ(printers.Status(1), kUnreachable);
  EXPECT_EQ(printers.StatusReason(1), held + "', not a status byte");
  EXPECT_EQ(printers.Status(0), kReady);  // a file port, no status file
}

// Where a port prints is the target as the user named it, bytes and all, or
// the default file when nothing is named; telling it opens nothing and runs
// no command.
TEST_F(PrinterDevicesTest, DestinationIsTheTargetAsNamed) {
  const fs::path previous = fs::current_path();
  fs::current_path(dir_);
  const struct {
    const char* name;
    std::optional<std::string> value;  // FORMPAD_LPT2
    PortDestination destination;
  } cases[] = {
      {"unset", std::nullopt, {"lpt2.prn", true}},
      {"empty", "", {"lpt2.prn", true}},
      {"a device", "/dev/usb/lp0", {"/dev/usb/lp0", false}},
      {"a file named like the default", "lpt2.prn", {"lpt2.prn", false}},
      {"a command", "|touch ran", {"|touch ran", false}},
      {"a queue", "cups:epson", {"cups:epson", false}},
      {"the default queue", "cups:", {"cups:", false}},
      {"control bytes", "|lp\x1b[2J\a", {"|lp\x1b[2J\a", false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Settings settings;
    if (c.value) settings["FORMPAD_LPT2"] = *c.value;
    const PrinterDevices printers(LookupIn(settings));
    EXPECT_EQ(printers.Destination(1), c.destination);
    EXPECT_EQ(printers.Destination(0), (PortDestination{"lpt1.prn", true}));
    EXPECT_EQ(printers.Destination(2), (PortDestination{"lpt3.prn", true}));
    EXPECT_EQ(printers.Destination(3), PortDestination{});
  }
  fs::current_path(previous);
  EXPECT_TRUE(fs::is_empty(dir_)) << "something was made or run";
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

}  // namespace
}  // namespace formpad::printers
