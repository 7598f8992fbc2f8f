#include "printers/printer_devices.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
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
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "fakes/fake_scheduler.h"
#include "printers/printer_test_support.h"

namespace formpad::printers {
namespace {

namespace fs = std::filesystem;

using namespace printer_status;
using std::chrono::milliseconds;
using test_support::kFolderMissing;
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

// A job runs from BeginJob to EndJob, however many writes it takes, and a
// write outside one is a whole job of its own, spooled before Write returns:
// no bytes wait in the program for a job that may never end.
TEST_F(PrinterDevicesTest, AWriteOutsideAJobIsAWholeJobOfItsOwn) {
  const std::string out = PathOf("counts");
  PrinterDevices printers(LookupIn({{"FORMPAD_LPT3", "|wc -c >> '" + out + "'"}}));
  ASSERT_EQ(printers.Open("LPT3"), 0);
  printers.BeginJob(PrintJob::kForm);
  EXPECT_EQ(printers.Write("abc"), 0);
  EXPECT_EQ(printers.Write("de"), 0);
  EXPECT_EQ(printers.EndJob(), 0);
  EXPECT_EQ(printers.Write("hello!"), 0);
  EXPECT_EQ(Read(out), "5\n6\n");
}

// A failed command's job fails in its own words, which replace those of the
// write that found it gone; the report, bound for standard error, escapes
// their bytes.
TEST_F(PrinterDevicesTest, FailedCommandIsReportedInItsOwnWordsEscaped) {
  const std::string command = "|printf 'bad \\001\\033[2J\\377 bytes\\n' >&2; exit 1";
  PrinterDevices printers(LookupIn({{"FORMPAD_LPT1", command}}));
  ASSERT_EQ(printers.Open("LPT1"), 0);
  printers.BeginJob(PrintJob::kForm);
  // More than a pipe holds, so the write must find the reader gone.
  EXPECT_EQ(printers.Write(std::string(1 << 20, 'x')), 162);
  EXPECT_EQ(printers.FailureReport(), "LPT1 (" + command + "): " + std::strerror(EPIPE));
  EXPECT_EQ(printers.EndJob(), 162);
  EXPECT_EQ(printers.FailureReason(), "bad \001\033[2J\377 bytes");
  EXPECT_EQ(printers.FailureReport(), "LPT1 (" + command + "): bad \\x01\\x1b[2J\\xff bytes");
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

// A printer that stops taking bytes must not keep the program from ending
// when it is asked to (SIGTERM, SIGHUP): the blocked write gives up.
TEST_F(PrinterDevicesTest, BlockedWriteGivesUpWhenTheProgramIsToEnd) {
  const std::string fifo = PathOf("stalled");
  const int reader = StalledFifo(fifo);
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

TEST_F(PrinterDevicesTest, PrinterThatTakesNoBytesCanBeAbandonedBeforeItsStallLimit) {
  const std::string fifo = PathOf("stalled");
  const int reader = StalledFifo(fifo);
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
  const int reader = StalledFifo(fifo);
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
      FakeScheduler scheduler(SchedulerReply::QueueIn());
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

}  // namespace
}  // namespace formpad::printers
