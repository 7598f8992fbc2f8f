#include "printers/command_port.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

extern char** environ;

namespace formpad::printers {
namespace {

namespace err = printer_error;

// posix_spawn's file actions and attributes, each given back however the
// spawn goes; initError is what their init answered.
struct SpawnActions {
  SpawnActions() : initError(posix_spawn_file_actions_init(&actions)) {}
  ~SpawnActions() {
    if (initError == 0) posix_spawn_file_actions_destroy(&actions);
  }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  posix_spawn_file_actions_t actions{};
  int initError;
};

struct SpawnAttributes {
  SpawnAttributes() : initError(posix_spawnattr_init(&attributes)) {}
  ~SpawnAttributes() {
    if (initError == 0) posix_spawnattr_destroy(&attributes);
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  posix_spawnattr_t attributes{};
  int initError;
};

// Standard input from the pipe, output to /dev/null, standard error to the
// messages pipe (or /dev/null too), and nothing else: a descriptor the
// program (or a library in it) left open without close-on-exec, such as a
// printer device or the scheduler's socket, would otherwise stay open in the
// spooler and all it starts. 0 or the error of the step that failed.
int AddStreams(SpawnActions& streams, int input, int messages) {
  posix_spawn_file_actions_t* actions = &streams.actions;
  int error = streams.initError;
  if (error == 0) error = posix_spawn_file_actions_adddup2(actions, input, STDIN_FILENO);
  if (error == 0) {
    error = posix_spawn_file_actions_addopen(actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  if (error == 0) {
    error = posix_spawn_file_actions_adddup2(actions, messages >= 0 ? messages : STDOUT_FILENO,
                                             STDERR_FILENO);
  }
  if (error == 0) error = posix_spawn_file_actions_addclosefrom_np(actions, STDERR_FILENO + 1);
  return error;
}

// Default signal handling and an empty mask, so that nothing the editor
// ignores or holds back reaches the spooler so; and a session of its own (set
// in the child, before the exec), with no controlling terminal, so that no key
// the user presses reaches it, /dev/tty cannot be opened to draw on the
// screen or read keys, and its process group can be ended as a whole.
int SetUpProcess(SpawnAttributes& process) {
  posix_spawnattr_t* attributes = &process.attributes;
  sigset_t everySignal;
  sigfillset(&everySignal);
  sigset_t noSignal;
  sigemptyset(&noSignal);
  int error = process.initError;
  if (error == 0) error = posix_spawnattr_setsigdefault(attributes, &everySignal);
  if (error == 0) error = posix_spawnattr_setsigmask(attributes, &noSignal);
  if (error == 0) {
    error = posix_spawnattr_setflags(
        attributes,
        static_cast<short>(POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSID));
  }
  return error;
}

// A pipe closed at exec, so the command never holds the program's end open;
// the program's end does not block: a command that stops reading its input
// is waited for like any printer that stops taking bytes, for the stall
// limit, and its standard error is read only as far as it goes.
int MakePipe(UniqueFd& readEnd, UniqueFd& writeEnd, const UniqueFd& programsEnd) {
  std::array<int, 2> fds{};
  if (pipe2(fds.data(), O_CLOEXEC) != 0) return errno;
  readEnd.Reset(fds[0]);
  writeEnd.Reset(fds[1]);
  const int flags = fcntl(programsEnd.Get(), F_GETFL);
  if (flags < 0 || fcntl(programsEnd.Get(), F_SETFL, flags | O_NONBLOCK) != 0) return errno;
  return 0;
}

// A command started: its shell, the write end of its standard input and the
// read end of its standard error; or the error that kept it from starting.
struct Spawned {
  pid_t pid = -1;
  UniqueFd input;
  UniqueFd messages;
  int error = 0;
};

// Starts "/bin/sh -c command" reading from a pipe and writing its errors into
// another. Where no second pipe can be had, they go to /dev/null.
Spawned SpawnShell(const std::string& command) {
  Spawned spawned;
  UniqueFd readEnd;
  spawned.error = MakePipe(readEnd, spawned.input, spawned.input);
  if (spawned.error != 0) return spawned;
  UniqueFd errorEnd;
  if (MakePipe(spawned.messages, errorEnd, spawned.messages) != 0) {
    spawned.messages.Reset();
    errorEnd.Reset();
  }
  SpawnActions streams;
  SpawnAttributes process;
  spawned.error = AddStreams(streams, readEnd.Get(), errorEnd.Get());
  if (spawned.error == 0) spawned.error = SetUpProcess(process);
  if (spawned.error != 0) return spawned;
  std::string shell = "sh";
  std::string dashC = "-c";
  std::string script = command;
  std::array<char*, 4> argv = {shell.data(), dashC.data(), script.data(), nullptr};
  spawned.error = posix_spawn(&spawned.pid, "/bin/sh", &streams.actions, &process.attributes,
                              argv.data(), environ);
  return spawned;
}

// Empty when the command succeeded, else why it did not: in its own words when
// it left any on its standard error, else how it ended.
std::string JobOutcome(int waitStatus, std::string_view messages) {
  const bool succeeded = WIFEXITED(waitStatus) && WEXITSTATUS(waitStatus) == 0;
  if (succeeded) return {};
  if (std::string message = FirstMessageLine(messages); !message.empty()) return message;
  if (WIFEXITED(waitStatus)) {
    const int code = WEXITSTATUS(waitStatus);
    // sh's own answers for a command it could not find or run.
    if (code == 126 || code == 127) return "command could not be started";
    return "command exited with status " + std::to_string(code);
  }
  const int signal = WTERMSIG(waitStatus);
  return "command ended by signal " + std::to_string(signal) + " (" + strsignal(signal) + ")";
}

}  // namespace

std::string FirstMessageLine(std::string_view text) {
  text = text.substr(0, kCommandMessageLimit);
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    const std::string_view line = text.substr(0, end);
    const std::size_t first = line.find_first_not_of(kBlanks);
    if (first != std::string_view::npos) {
      return std::string(line.substr(first, line.find_last_not_of(kBlanks) - first + 1));
    }
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return {};
}

CommandPort::CommandPort(std::string command) : command_(std::move(command)) {}

// A bar with nothing after it would take every job and print none of it.
PortResult CommandPort::Open() {
  if (command_.find_first_not_of(kBlanks) != std::string::npos) return {};
  return {err::kFileNotFound, "no command after the bar"};
}

PortResult CommandPort::BeginJob(PrintJob /*job*/, int /*ticket*/) {
  Spawned spawned = SpawnShell(command_);
  if (spawned.error != 0) {
    return {err::kGeneralFailure,
            std::string("command could not be started (") + std::strerror(spawned.error) + ")"};
  }
  group_.Adopt(spawned.pid);
  input_ = std::move(spawned.input);
  messages_ = std::move(spawned.messages);
  kept_.clear();
  cutBy_ = {};
  return {};
}

// A command that stalls, or whose wait is cut short, is not waited for at the
// end of its job.
PortResult CommandPort::Write(std::string_view bytes, const JobWait& wait) {
  WriteOutcome written = WriteAll(input_.Get(), bytes, Draining(wait));
  if (written.cutShort) cutBy_ = written.result;
  return std::move(written.result);
}

// The end of its input tells the command the job is whole. Its standard error
// is kept only until the job's outcome is known.
PortResult CommandPort::EndJob(const JobWait& wait) {
  input_.Reset();
  PortResult outcome = Outcome(wait);
  EndRun();
  return outcome;
}

// A command whose job was cut short, or that is still running when the program
// is asked to end or the job is abandoned, is ended with its whole process
// group, and the reason is what cut it short; any other is waited for, and its
// exit tells whether the job went through.
PortResult CommandPort::Outcome(const JobWait& wait) {
  if (cutBy_.code != 0) {
    group_.End();
    return std::exchange(cutBy_, {});
  }
  const JobWait draining = Draining(wait);
  std::string stopReason;
  const ProcessExit ended = group_.Wait([&] {
    stopReason = draining.stopReason();
    return !stopReason.empty();
  });
  if (ended.stopped) {
    group_.End();
    return {err::kGeneralFailure, stopReason};
  }
  if (ended.error != 0) return ErrnoResult(ended.error);
  DrainMessages();
  const std::string failure = JobOutcome(ended.waitStatus, kept_);
  if (failure.empty()) return {};
  return {err::kGeneralFailure, failure};
}

JobWait CommandPort::Draining(const JobWait& wait) {
  return {[this, &wait] {
            DrainMessages();
            return wait.stopReason();
          },
          wait.stallLimit};
}

// What the command has written to its standard error so far, up to a pipe's
// worth a call, so that a command that writes without pause cannot keep the
// wait from its other business: the first kCommandStderrLimit bytes are kept,
// the rest is read only to be dropped.
void CommandPort::DrainMessages() {
  if (!messages_.Valid()) return;
  constexpr std::size_t kMostAtOnce = 1024 * 1024;
  std::array<char, 4096> buffer{};
  for (std::size_t drained = 0; drained < kMostAtOnce;) {
    const ssize_t got = read(messages_.Get(), buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;  // all there is for now, or the end
    const auto count = static_cast<std::size_t>(got);
    const std::size_t room = kCommandStderrLimit - std::min(kept_.size(), kCommandStderrLimit);
    kept_.append(buffer.data(), std::min(room, count));
    drained += count;
  }
}

void CommandPort::EndRun() {
  input_.Reset();
  messages_.Reset();
  kept_.clear();
  kept_.shrink_to_fit();
}

// The group goes before its input does, so a command that would act on the
// end of its input (a spooler that then queues what it got) never sees it.
void CommandPort::AbortJob() {
  group_.End();
  EndRun();
  cutBy_ = {};
}

}  // namespace formpad::printers
