// formpad on a Unix terminal: the PC model of platform/ realised through
// terminal/ and printers/, and the program run on it.

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/program.h"
#include "command_line.h"
#include "platform/escaped_text.h"
#include "platform/platform.h"
#include "platform/unique_fd.h"
#include "printers/printer_devices.h"
#include "terminal/presenter.h"
#include "terminal/signals.h"
#include "terminal/terminal_input.h"
#include "terminal/terminal_speaker.h"

namespace formpad {
namespace {

// Exit code for an exception nothing else caught (EX_SOFTWARE).
constexpr int kInternalErrorExitCode = 70;

// One line on standard error. What it tells may hold text from outside the
// program (a path, the terminal type, a spooler's message), which reaches
// the user's terminal only with its control bytes escaped.
void ReportOnStderr(std::string_view message) {
  std::fprintf(stderr, "formpad: %s\n", EscapedText(message).c_str());
}

void ReportRuntimeError(const ProgramEnded& ended, const PrinterPorts& printers, bool onFreshLine) {
  std::printf("%sRuntime error %d\n", onFreshLine ? "" : "\n", ended.exitCode);
  std::fflush(stdout);
  if (const std::string report = printers.FailureReport(); !report.empty()) ReportOnStderr(report);
}

// The summary's lines come from the operator's typing and the print
// scheduler's words, so they reach the terminal with control bytes escaped.
void WriteRunSummary(Program& program) {
  for (const std::string& line : program.RunSummaryLines()) {
    std::printf("%s\n", EscapedText(line).c_str());
  }
  std::fflush(stdout);
}

// The terminal has gone (its window closed, the line dropped): nobody is left to
// wait for a print job, so one still running is ended with the program.
bool HungUp(int fd) {
  pollfd watched{fd, 0, 0};
  return poll(&watched, 1, 0) > 0 && (watched.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// Every ending of the program ends a running print command with its group
// (the devices do, as they go), but a crash, which leaves no time for that:
// for as long as the devices live, the crash handler kills the group itself.
class CrashKillsJobGroups {
 public:
  CrashKillsJobGroups(terminal::Signals& signals, const printers::PrinterDevices& printers)
      : signals_(signals) {
    signals_.SetCrashGroups(printers.JobGroupIdCells());
  }
  ~CrashKillsJobGroups() { signals_.SetCrashGroups({}); }
  CrashKillsJobGroups(const CrashKillsJobGroups&) = delete;
  CrashKillsJobGroups& operator=(const CrashKillsJobGroups&) = delete;

 private:
  terminal::Signals& signals_;
};

// The PC assembled around the presenter, and the program run on it. The
// terminal is restored before anything is written to standard output or error.
int RunProgram(TextScreen& screen, terminal::Presenter& presenter, terminal::Signals& signals,
               int startMargin) {
  ExitChain exitChain;
  terminal::TerminalBell bell([&presenter] { presenter.Ring(); });
  terminal::TerminalInput input(STDIN_FILENO, presenter, bell, signals, exitChain, presenter.Utf8(),
                                terminal::EscDelay(std::getenv("ESCDELAY")));
  Keyboard keyboard(input);
  const std::unique_ptr<terminal::ConsoleTone> console = terminal::ConsoleTone::Open(STDOUT_FILENO);
  if (console) signals.SetCrashToneFd(console->Fd());
  terminal::TerminalSpeaker speaker(presenter, bell, console.get());
  // However the run ends, even by an exception out of the middle of a job, a
  // print command still running is ended when the devices go. A job that
  // holds the program up is watched by the program itself, which sets its
  // watch on the devices (SetWaitWatch) for as long as it lasts.
  printers::PrinterDevices printers(
      printers::ProcessEnvironment,
      [&signals] { return signals.PendingEndSignal() != 0 || HungUp(STDIN_FILENO); },
      printers::kPrinterStallLimit);
  const CrashKillsJobGroups crashKills(signals, printers);
  OutputStatus output;
  PcOnlyState pcOnly;
  // The program outlives its own end, however it came, for the summary of
  // its run, which is written once the terminal is given back.
  Program program(Platform{screen, keyboard, speaker, printers, exitChain, output, pcOnly},
                  startMargin);
  try {
    const int exitCode = program.Run();
    presenter.Stop();
    WriteRunSummary(program);
    return exitCode;
  } catch (const ProgramEnded& ended) {
    presenter.Stop();
    WriteRunSummary(program);
    // A printer open cut short by SIGTERM or SIGHUP at start-up is that
    // signal's end, not a printer fault.
    if (const int endSignal = signals.PendingEndSignal(); ended.runtimeError && endSignal != 0) {
      return 128 + endSignal;
    }
    if (ended.runtimeError) ReportRuntimeError(ended, printers, presenter.CursorLeftBelowScreen());
    return ended.exitCode;
  }
}

// The descriptors the program holds before it can show anything: the
// signal pipe's two ends and the terminal's description while it is read.
constexpr int kDescriptorsToStart = 3;

// A limit on open files (ulimit -n) that leaves fewer than that is told as
// what it is, before anything fails for want of one and looks like
// something else (a terminal type it cannot use, an abort).
std::string TooFewDescriptors() {
  std::vector<UniqueFd> held;
  for (int count = 0; count < kDescriptorsToStart; ++count) {
    held.emplace_back(open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (held.back().Valid()) continue;
    if (errno != EMFILE && errno != ENFILE) return {};
    return "too few file descriptors to start: it needs " + std::to_string(kDescriptorsToStart) +
           " free and has " + std::to_string(count) + " (" + std::strerror(errno) +
           "); raise the limit with ulimit -n";
  }
  return {};
}

int RunOnTerminal(int startMargin) {
  if (const std::string reason = TooFewDescriptors(); !reason.empty()) {
    ReportOnStderr(reason);
    return kInternalErrorExitCode;
  }
  terminal::Signals signals;
  TextScreen screen;
  std::optional<terminal::Presenter> presenter;
  try {
    presenter.emplace(screen, signals);
  } catch (const std::exception& error) {
    ReportOnStderr(error.what());
    return EXIT_FAILURE;
  }
  try {
    return RunProgram(screen, *presenter, signals, startMargin);
  } catch (const std::exception& error) {
    presenter->Stop();
    ReportOnStderr("internal error: " + std::string(error.what()));
  } catch (...) {
    presenter->Stop();
    ReportOnStderr("internal error");
  }
  return kInternalErrorExitCode;
}

}  // namespace
}  // namespace formpad

int main(int argc, char* argv[]) {
  // Answered before the locale or the terminal is looked at, so --help works
  // in a pipe and a mistyped argument cannot leave a printer file behind.
  const formpad::CommandLineAnswer answer = formpad::ReadCommandLine(
      std::vector<std::string_view>(argv + (argc > 0 ? 1 : 0), argv + argc));
  if (!answer.run) {
    // A text longer than the stream's buffer is written before the flush,
    // and a failure then shows only in the stream's error flag.
    std::fputs(answer.standardOutput.c_str(), stdout);
    std::fputs(answer.standardError.c_str(), stderr);
    const bool written = std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
    return written ? answer.exitCode : EXIT_FAILURE;
  }
  // A setting that cannot be used is refused before anything is built, as a
  // wrong argument is: the operator fixes it and starts again.
  const char* marginSetting = std::getenv(std::string(formpad::kStartMarginVariable).c_str());
  const formpad::StartMarginAnswer margin = formpad::ReadStartMargin(
      marginSetting == nullptr ? std::nullopt : std::optional<std::string_view>(marginSetting));
  if (!margin.refusal.empty()) {
    std::fputs(margin.refusal.c_str(), stderr);
    return formpad::kUsageExitCode;
  }
  std::setlocale(LC_ALL, "");
  // Checked before anything is built: without a terminal there is nothing to
  // show the form on, and no printer file should appear either.
  if (isatty(STDIN_FILENO) == 0 || isatty(STDOUT_FILENO) == 0) {
    std::fputs("formpad: needs a terminal (standard input and output must be a terminal)\n",
               stderr);
    return EXIT_FAILURE;
  }
  return formpad::RunOnTerminal(margin.leftMargin);
}
