#include "printers/command_port.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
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

// A file with no name, for a command's standard error: a file and not a pipe, so
// a command that writes much there never waits for the program to read it, and
// nothing needs draining; it is gone once the last descriptor is. None when there
// can be none, and the errors go to /dev/null.
UniqueFd AnonymousFile() {
  UniqueFd file(memfd_create("formpad-command-stderr", MFD_CLOEXEC));
  if (!file.Valid()) file.Reset(open("/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
  return file;
}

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
// messages file (or /dev/null too); 0 or the error of the step that failed.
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
  return error;
}

// Default signal handling and an empty mask, so that nothing the editor
// ignores or holds back reaches the spooler so; and a process group of its
// own (set in the child, before the exec), so that no key the user presses at
// the terminal reaches it, and the group can be ended as a whole.
int SetUpProcess(SpawnAttributes& process) {
  posix_spawnattr_t* attributes = &process.attributes;
  sigset_t everySignal;
  sigfillset(&everySignal);
  sigset_t noSignal;
  sigemptyset(&noSignal);
  int error = process.initError;
  if (error == 0) error = posix_spawnattr_setsigdefault(attributes, &everySignal);
  if (error == 0) error = posix_spawnattr_setsigmask(attributes, &noSignal);
  if (error == 0) error = posix_spawnattr_setpgroup(attributes, 0);
  if (error == 0) {
    error = posix_spawnattr_setflags(
        attributes,
        static_cast<short>(POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP));
  }
  return error;
}

// The program's end of the pipe does not block: a command that stops reading
// is waited for like any printer that stops taking bytes, for the stall limit.
// It is closed at exec, so the command never holds its own input open.
int MakePipe(UniqueFd& readEnd, UniqueFd& writeEnd) {
  std::array<int, 2> fds{};
  if (pipe2(fds.data(), O_CLOEXEC) != 0) return errno;
  readEnd.Reset(fds[0]);
  writeEnd.Reset(fds[1]);
  const int flags = fcntl(writeEnd.Get(), F_GETFL);
  if (flags < 0 || fcntl(writeEnd.Get(), F_SETFL, flags | O_NONBLOCK) != 0) return errno;
  return 0;
}

// A command started: its shell, the write end of its standard input and the
// file its standard error goes to; or the error that kept it from starting.
struct Spawned {
  pid_t pid = -1;
  UniqueFd input;
  UniqueFd messages;
  int error = 0;
};

// Starts "/bin/sh -c command" reading from a pipe.
Spawned SpawnShell(const std::string& command) {
  Spawned spawned;
  UniqueFd readEnd;
  spawned.error = MakePipe(readEnd, spawned.input);
  if (spawned.error != 0) return spawned;
  spawned.messages = AnonymousFile();
  SpawnActions streams;
  SpawnAttributes process;
  spawned.error = AddStreams(streams, readEnd.Get(), spawned.messages.Get());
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

// The first line of what a command wrote to its standard error that is more
// than blanks, without the blanks around it; empty when there is none. Only the
// first kCommandMessageLimit bytes are read, wherever the command's own writing
// has got to, so a line cut there stays cut.
std::string FirstMessageLine(int fd) {
  if (fd < 0) return {};
  std::array<char, kCommandMessageLimit> buffer{};
  ssize_t got = 0;
  do {
    got = pread(fd, buffer.data(), buffer.size(), 0);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) return {};
  std::string_view text(buffer.data(), static_cast<std::size_t>(got));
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

// Empty when the command succeeded, else why it did not: in its own words when
// it left any on its standard error, else how it ended.
std::string JobOutcome(int waitStatus, int stderrFd) {
  const bool succeeded = WIFEXITED(waitStatus) && WEXITSTATUS(waitStatus) == 0;
  if (succeeded) return {};
  if (std::string message = FirstMessageLine(stderrFd); !message.empty()) return message;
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

CommandPort::CommandPort(std::string command) : command_(std::move(command)) {}

// A bar with nothing after it would take every job and print none of it.
PortResult CommandPort::Open() {
  if (command_.find_first_not_of(kBlanks) != std::string::npos) return {};
  return {err::kFileNotFound, "no command after the bar"};
}

PortResult CommandPort::BeginJob(PrintJob /*job*/) {
  Spawned spawned = SpawnShell(command_);
  if (spawned.error != 0) {
    return {err::kGeneralFailure,
            std::string("command could not be started (") + std::strerror(spawned.error) + ")"};
  }
  group_.Adopt(spawned.pid);
  input_ = std::move(spawned.input);
  messages_ = std::move(spawned.messages);
  cutBy_ = {};
  return {};
}

// A command that stalls, or whose wait is cut short, is not waited for at the
// end of its job.
PortResult CommandPort::Write(std::string_view bytes, const JobWait& wait) {
  WriteOutcome written = WriteAll(input_.Get(), bytes, wait);
  if (written.cutShort) cutBy_ = written.result;
  return std::move(written.result);
}

// The end of its input tells the command the job is whole. Its standard error
// is kept only until the job's outcome is known.
PortResult CommandPort::EndJob(const JobWait& wait) {
  input_.Reset();
  PortResult outcome = Outcome(wait);
  messages_.Reset();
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
  std::string stopReason;
  const ProcessExit ended = group_.Wait([&] {
    stopReason = wait.stopReason();
    return !stopReason.empty();
  });
  if (ended.stopped) {
    group_.End();
    return {err::kGeneralFailure, stopReason};
  }
  if (ended.error != 0) return ErrnoResult(ended.error);
  const std::string failure = JobOutcome(ended.waitStatus, messages_.Get());
  if (failure.empty()) return {};
  return {err::kGeneralFailure, failure};
}

// The group goes before its input does, so a command that would act on the
// end of its input (a spooler that then queues what it got) never sees it.
void CommandPort::AbortJob() {
  group_.End();
  input_.Reset();
  messages_.Reset();
  cutBy_ = {};
}

}  // namespace formpad::printers
