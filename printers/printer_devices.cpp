#include "printers/printer_devices.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <utility>

#include "platform/escaped_text.h"
#include "platform/unique_fd.h"
#include "printers/command_port.h"
#include "printers/path_port.h"
#include "printers/queue_port.h"

namespace formpad::printers {
namespace {

namespace err = printer_error;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kStatusFileLimit = 64;
constexpr std::string_view kQueuePrefix = "cups:";

int PortIndex(std::string_view deviceName) {
  if (deviceName.size() != 4) return -1;
  for (std::size_t i = 0; i < 3; ++i) {
    if (std::toupper(static_cast<unsigned char>(deviceName[i])) != "LPT"[i]) return -1;
  }
  const char digit = deviceName[3];
  return digit >= '1' && digit <= '3' ? digit - '1' : -1;
}

bool IsCommand(std::string_view target) {
  return !target.empty() && target.front() == '|';
}

bool NeverEnds() {
  return false;
}

// Non-blocking, so a FIFO with no writer cannot hang the readiness test.
PortStatus ReadStatusFile(const std::string& path) {
  UniqueFd fd;
  do {
    fd.Reset(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  } while (!fd.Valid() && errno == EINTR);
  if (!fd.Valid()) {
    return {printer_status::kUnreachable, "status file " + path + ": " + std::strerror(errno)};
  }
  std::array<char, kStatusFileLimit + 1> buffer{};
  std::size_t length = 0;
  while (length < buffer.size()) {
    const ssize_t got = read(fd.Get(), buffer.data() + length, buffer.size() - length);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      return {printer_status::kUnreachable, "status file " + path + ": " + std::strerror(errno)};
    }
    if (got == 0) break;
    length += static_cast<std::size_t>(got);
  }
  const std::string_view text(buffer.data(), std::min(length, kStatusFileLimit));
  const std::optional<std::uint8_t> byte =
      length > kStatusFileLimit ? std::nullopt : ParseStatusByte(text);
  if (byte) return {*byte, {}};
  const std::size_t first = text.find_first_not_of(kBlanks);
  const std::string_view held =
      first == std::string_view::npos
          ? std::string_view()
          : text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
  return {printer_status::kUnreachable, "status file " + path + " holds '" + std::string(held) +
                                            (length > kStatusFileLimit ? "..." : "") +
                                            "', not a status byte"};
}

// A setting of only blanks is as good as none: it names no file anybody
// could mean, and a port left at it would print into a file named with blanks.
std::string SettingIn(const EnvironmentLookup& environment, const std::string& name) {
  std::string value = environment(name).value_or("");
  if (value.find_first_not_of(kBlanks) == std::string::npos) value.clear();
  return value;
}

// defaultFor: the setting left unset, for the default file.
std::unique_ptr<Port> PortFor(const std::string& target, const std::string& defaultFor,
                              const std::function<bool()>& endRequested) {
  if (IsCommand(target)) return std::make_unique<CommandPort>(target.substr(1));
  if (target.starts_with(kQueuePrefix)) {
    return std::make_unique<QueuePort>(target.substr(kQueuePrefix.size()), kSchedulerTimeout);
  }
  return std::make_unique<PathPort>(target, defaultFor, endRequested);
}

// How a failure names its port's target for standard error: a path as the
// absolute path it was when it failed, anything else as it was named.
std::string ShownTarget(const std::string& target) {
  if (IsCommand(target) || target.starts_with(kQueuePrefix)) return target;
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(target, error);
  return error ? target : absolute.string();
}

}  // namespace

std::optional<std::uint8_t> ParseStatusByte(std::string_view text) {
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return std::nullopt;
  text = text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
  if (!std::isdigit(static_cast<unsigned char>(text.front()))) return std::nullopt;
  const std::string number(text);
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(number.c_str(), &end, 0);
  if (errno != 0 || end != number.c_str() + number.size() || value > 0xFF) return std::nullopt;
  return static_cast<std::uint8_t>(value);
}

std::optional<std::string> ProcessEnvironment(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

PrinterDevices::PrinterDevices(const EnvironmentLookup& environment,
                               std::function<bool()> endRequested,
                               std::chrono::milliseconds stallLimit, PrinterWaitWatch* watch,
                               std::chrono::milliseconds watchDelay)
    : endRequested_(endRequested ? std::move(endRequested) : NeverEnds),
      watch_(watch),
      watchDelay_(watchDelay),
      wait_{[this] { return StopReason(); }, stallLimit,
            [this] { phase_ = JobWaitPhase::kWatching; }} {
  for (std::size_t i = 0; i < settings_.size(); ++i) {
    Setting& setting = settings_[i];
    setting.name = "LPT" + std::to_string(i + 1);
    const std::string variable = "FORMPAD_" + setting.name;
    setting.target = SettingIn(environment, variable);
    setting.openedAtFirstJob = setting.target.empty();
    if (setting.openedAtFirstJob) setting.target = "lpt" + std::to_string(i + 1) + ".prn";
    setting.statusFile = SettingIn(environment, variable + "_STATUS");
    setting.port = PortFor(setting.target, setting.openedAtFirstJob ? variable : "", endRequested_);
  }
}

// Devices that go in the middle of a job go because the program is ending:
// the job is given up on, never finished, and nobody is waited for but a
// command that is being ended.
PrinterDevices::~PrinterDevices() {
  Close();
}

Port& PrinterDevices::SelectedPort() const {
  return *settings_[static_cast<std::size_t>(openPort_)].port;
}

int PrinterDevices::Open(std::string_view deviceName) {
  const int index = PortIndex(deviceName);
  if (index < 0) {
    lastFailure_ = {std::string(deviceName) + ": ", "no such printer"};
    return err::kFileNotFound;
  }
  Close();
  openPort_ = index;
  const int code = KeepFailure(SelectedPort().Open());
  if (code != 0) openPort_ = -1;
  return code;
}

// Closing in the middle of a job gives the job up.
int PrinterDevices::Close() {
  if (openPort_ < 0) return 0;
  AbortJob();
  const int code = KeepFailure(SelectedPort().Close());
  openPort_ = -1;
  return code;
}

int PrinterDevices::Write(std::string_view bytes) {
  if (openPort_ < 0) return KeepFailure({err::kGeneralFailure, "no printer is open"});
  if (bytes.empty()) return 0;
  if (inJob_) return WriteInJob(bytes);
  BeginJob(PrintJob::kForm);
  const int written = WriteInJob(bytes);
  const int ended = EndJob();
  return written != 0 ? written : ended;
}

void PrinterDevices::BeginJob(PrintJob job) {
  // Bounds inside a running job are part of that job.
  if (openPort_ < 0 || inJob_) return;
  inJob_ = true;
  jobStart_ = Clock::now();
  lastWatched_.reset();
  phase_ = JobWaitPhase::kSending;
  lastJob_ = JobReceipt{};
  lastJob_.ticket = ++jobsBegun_;
  endCutJob_ = false;
  jobStartFailure_ = SelectedPort().BeginJob(job, jobsBegun_);
  KeepFailure(jobStartFailure_);
}

int PrinterDevices::WriteInJob(std::string_view bytes) {
  if (jobStartFailure_.code != 0) return jobStartFailure_.code;
  return KeepFailure(SelectedPort().Write(bytes, wait_));
}

int PrinterDevices::EndJob() {
  if (!inJob_) return 0;
  inJob_ = false;
  int code = jobStartFailure_.code;
  if (code == 0) {
    code = KeepFailure(SelectedPort().EndJob(wait_));
    lastJob_ = SelectedPort().LastJob();
    lastJob_.ticket = jobsBegun_;
    // What a command had read of a job the program's end cut short may
    // have gone on to its spooler.
    const Setting& setting = settings_[static_cast<std::size_t>(openPort_)];
    lastJob_.unknown = code != 0 && endCutJob_ && IsCommand(setting.target);
  }
  JobOver();
  return code;
}

void PrinterDevices::AbortJob() {
  if (!inJob_) return;
  inJob_ = false;
  if (jobStartFailure_.code == 0) SelectedPort().AbortJob();
  JobOver();
}

void PrinterDevices::JobOver() {
  if (!lastWatched_) return;
  lastWatched_.reset();
  watch_->JobOver();
}

// A watch taken away in the middle of a job it was asked about is told the job
// is over for it, and hears nothing more of it.
void PrinterDevices::SetWaitWatch(PrinterWaitWatch* watch) {
  JobOver();
  watch_ = watch;
}

// Asked in every slice of a wait for the printer, the command or the
// scheduler: a program that is to end does not wait, and neither does a user
// who gave up on the job, or, once a scheduler has it, on waiting for word
// of it; the queue's port then keeps the job open instead of failing it.
std::string PrinterDevices::StopReason() {
  if (endRequested_()) {
    endCutJob_ = true;
    return "the program is ending";
  }
  if (WatchAbandons()) return "abandoned";
  return {};
}

// A job that ends within the watch delay is never shown to the watch, so a print
// that goes through at once changes nothing on the screen. After that the
// watch is asked once a kWatchInterval at most, however often the wait
// looks, so that its drawing and its key reads cost the wait nothing.
bool PrinterDevices::WatchAbandons() {
  if (watch_ == nullptr || openPort_ < 0) return false;
  const Clock::time_point now = Clock::now();
  if (now - jobStart_ < watchDelay_) return false;
  if (lastWatched_ && now - *lastWatched_ < kWatchInterval) return false;
  lastWatched_ = now;
  return watch_->Abandon(settings_[static_cast<std::size_t>(openPort_)].name, phase_);
}

// The reason is kept with the byte, so the operator is told why the port
// the menu found not ready was not.
std::uint8_t PrinterDevices::Status(int portIndex) {
  if (portIndex < 0 || portIndex >= static_cast<int>(settings_.size())) {
    return printer_status::kUnreachable;
  }
  Setting& setting = settings_[static_cast<std::size_t>(portIndex)];
  PortStatus status = !setting.statusFile.empty()
                          ? ReadStatusFile(setting.statusFile)
                          : setting.port->Status(openPort_ >= 0 ? SelectedPort().HeldDevice() : -1);
  if (printer_status::IsReady(status.byte)) {
    status.reason.clear();
  } else if (status.reason.empty()) {
    status.reason = StatusBitsInWords(status.byte);
  }
  setting.statusReason = std::move(status.reason);
  return status.byte;
}

JobReceipt PrinterDevices::LastJob() const {
  return lastJob_;
}

// One ask of every port shares the one limit, so a hung scheduler behind
// two ports costs no more than behind one.
std::vector<JobNews> PrinterDevices::News(NewsAsk ask) {
  const Clock::time_point deadline = Clock::now() + kNewsTimeout;
  std::vector<JobNews> news;
  for (const Setting& setting : settings_) {
    std::vector<JobNews> told = setting.port->News(ask, deadline);
    news.insert(news.end(), std::make_move_iterator(told.begin()),
                std::make_move_iterator(told.end()));
  }
  return news;
}

int PrinterDevices::FormsPerSheet(int portIndex) const {
  if (portIndex < 0 || portIndex >= static_cast<int>(settings_.size())) return 0;
  return settings_[static_cast<std::size_t>(portIndex)].port->FormsPerSheet();
}

std::string PrinterDevices::StatusReason(int portIndex) const {
  if (portIndex < 0 || portIndex >= static_cast<int>(settings_.size())) return "no such printer";
  return settings_[static_cast<std::size_t>(portIndex)].statusReason;
}

std::array<const std::atomic<pid_t>*, 3> PrinterDevices::JobGroupIdCells() const {
  std::array<const std::atomic<pid_t>*, 3> cells{};
  for (std::size_t index = 0; index < settings_.size(); ++index) {
    cells[index] = settings_[index].port->JobGroupIdCell();
  }
  return cells;
}

// The target as the user gave it, so the operator can tell it again; the
// default file is the one a port with nothing named prints to.
PortDestination PrinterDevices::Destination(int portIndex) const {
  if (portIndex < 0 || portIndex >= static_cast<int>(settings_.size())) return {};
  const Setting& setting = settings_[static_cast<std::size_t>(portIndex)];
  return {setting.target, setting.openedAtFirstJob};
}

// For standard error, where the path, the queue's name or a command's own
// message could otherwise act on the user's terminal.
std::string PrinterDevices::FailureReport() const {
  return EscapedText(lastFailure_.where + lastFailure_.reason);
}

std::string PrinterDevices::FailureReason() const {
  return lastFailure_.reason;
}

// A failure is kept for the report, named by the open port and its target.
int PrinterDevices::KeepFailure(const PortResult& result) {
  if (result.code == 0) return 0;
  std::string where;
  if (openPort_ >= 0) {
    const Setting& setting = settings_[static_cast<std::size_t>(openPort_)];
    where = setting.name + " (" + ShownTarget(setting.target) + "): ";
  }
  lastFailure_ = {std::move(where), result.reason};
  return result.code;
}

}  // namespace formpad::printers
