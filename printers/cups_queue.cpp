#include "printers/cups_queue.h"

#include <cups/cups.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/printer_port.h"

namespace formpad::printers {
namespace {

namespace err = printer_error;
using Clock = std::chrono::steady_clock;

constexpr int kPrinterStateStopped = 5;
constexpr std::size_t kQueueNameLimit = 127;
// How often a wait on the scheduler looks whether it is to give up.
constexpr double kWaitSliceSeconds = 0.05;

// The reason keywords that stand for a condition, without their severity.
struct ReasonKeyword {
  std::string_view keyword;
  QueueCondition condition;
};
constexpr std::array<ReasonKeyword, 3> kReasonKeywords{{
    {"media-empty", QueueCondition::kOutOfPaper},
    {"media-needed", QueueCondition::kOutOfPaper},
    {"offline", QueueCondition::kOfflineReport},
}};

std::string_view WithoutSeverity(std::string_view reason) {
  for (const std::string_view suffix : {"-error", "-report"}) {
    if (reason.size() > suffix.size() && reason.ends_with(suffix)) {
      return reason.substr(0, reason.size() - suffix.size());
    }
  }
  return reason;
}

void AddOnce(std::vector<QueueCondition>& conditions, QueueCondition condition) {
  if (std::find(conditions.begin(), conditions.end(), condition) == conditions.end()) {
    conditions.push_back(condition);
  }
}

using Connection = std::unique_ptr<http_t, decltype(&httpClose)>;

// What a wait on the scheduler may last, and who may cut it short. libcups
// calls OnSilence whenever a slice has passed with nothing heard.
struct WaitLimit {
  Clock::time_point deadline;
  const std::function<bool()>* stopWaiting = nullptr;
  bool cutShort = false;
};

int OnSilence(http_t* /*http*/, void* data) {
  auto& limit = *static_cast<WaitLimit*>(data);
  if (limit.stopWaiting != nullptr && (*limit.stopWaiting)()) {
    limit.cutShort = true;
    return 0;
  }
  return Clock::now() < limit.deadline ? 1 : 0;
}

// libcups asks for a password on the terminal unless told otherwise, which
// would write into the middle of the full-screen editor. A queue that wants
// one refuses the job instead, with the scheduler's reason.
const char* NoPassword(const char* /*prompt*/, http_t* /*http*/, const char* /*method*/,
                       const char* /*resource*/, void* /*data*/) {
  return nullptr;
}

// libcups leaves the words of the last success in place when a request fails
// without an answer (a time-out, a connection lost).
std::string LastSchedulerError(std::string_view fallback) {
  const char* text = cupsLastErrorString();
  if (text == nullptr || *text == '\0' || std::strcmp(text, "Success") == 0 ||
      std::strcmp(text, "successful-ok") == 0) {
    return std::string(fallback);
  }
  return text;
}

std::string NoAnswerWithin(std::chrono::milliseconds limit) {
  return "no answer from the print scheduler within " + std::to_string(limit.count()) + " ms";
}

struct FileDescriptor {
  explicit FileDescriptor(int descriptor) : fd(descriptor) {}
  ~FileDescriptor() {
    if (fd >= 0) close(fd);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int fd;
};

bool WriteWhole(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

void AddPrinterUri(ipp_t* request, const std::string& name) {
  char uri[HTTP_MAX_URI];
  httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(),
                   "/printers/%s", name.c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
}

// A connection that waits no longer than the limit for the scheduler.
Connection Connect(std::chrono::milliseconds timeout, WaitLimit& limit, std::string& failure) {
  Connection http(httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                               static_cast<int>(timeout.count()), nullptr),
                  httpClose);
  if (!http) {
    failure = std::string("cannot reach the print scheduler at ") + cupsServer() + ": " +
              std::strerror(errno);
    return http;
  }
  httpSetTimeout(http.get(), kWaitSliceSeconds, OnSilence, &limit);
  return http;
}

bool Succeeded(ipp_status_t status) {
  return status <= IPP_STATUS_OK_CONFLICTING;
}

// The queue's attributes, or nothing with the failure in cupsLastError.
std::unique_ptr<ipp_t, decltype(&ippDelete)> QueueAttributes(http_t* http,
                                                             const std::string& name) {
  ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
  AddPrinterUri(request, name);
  static constexpr std::array<const char*, 3> kWanted{"printer-state", "printer-is-accepting-jobs",
                                                      "printer-state-reasons"};
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                static_cast<int>(kWanted.size()), nullptr, kWanted.data());
  std::unique_ptr<ipp_t, decltype(&ippDelete)> response(cupsDoRequest(http, request, "/"),
                                                        ippDelete);
  if (!Succeeded(cupsLastError())) response.reset();
  return response;
}

QueueState StateFrom(ipp_t* attributes) {
  QueueState state;
  if (ipp_attribute_t* found = ippFindAttribute(attributes, "printer-state", IPP_TAG_ENUM)) {
    state.printerState = ippGetInteger(found, 0);
  }
  if (ipp_attribute_t* found =
          ippFindAttribute(attributes, "printer-is-accepting-jobs", IPP_TAG_BOOLEAN)) {
    state.acceptingJobs = ippGetBoolean(found, 0) != 0;
  }
  if (ipp_attribute_t* found =
          ippFindAttribute(attributes, "printer-state-reasons", IPP_TAG_KEYWORD)) {
    for (int i = 0; i < ippGetCount(found); ++i) {
      if (const char* reason = ippGetString(found, i, nullptr)) state.reasons.emplace_back(reason);
    }
  }
  return state;
}

}  // namespace

std::vector<QueueCondition> QueueConditions(const QueueState& state) {
  std::vector<QueueCondition> conditions;
  if (!state.answered) return {QueueCondition::kUnanswered};
  if (state.printerState == kPrinterStateStopped) conditions.push_back(QueueCondition::kStopped);
  if (!state.acceptingJobs) conditions.push_back(QueueCondition::kRejecting);
  for (const std::string& reason : state.reasons) {
    const std::string_view keyword = WithoutSeverity(reason);
    for (const ReasonKeyword& known : kReasonKeywords) {
      if (keyword == known.keyword) AddOnce(conditions, known.condition);
    }
  }
  return conditions;
}

std::uint8_t QueueStatusByte(const QueueState& state) {
  std::uint8_t status = printer_status::kReady;
  for (const QueueCondition condition : QueueConditions(state)) {
    for (const QueueStatusRule& rule : kQueueStatusRules) {
      if (rule.condition != condition) continue;
      status = static_cast<std::uint8_t>((status & ~rule.clearBits) | rule.setBits);
    }
  }
  return status;
}

bool IsQueueName(std::string_view name) {
  if (name.empty() || name.size() > kQueueNameLimit) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte > ' ' && byte < 0x7F && std::string_view("/\\?'\"#").find(c) == std::string::npos;
  });
}

CupsQueue::CupsQueue(std::string name, std::chrono::milliseconds timeout)
    : name_(std::move(name)), isDefault_(name_.empty()), timeout_(timeout) {
  cupsSetPasswordCB2(NoPassword, nullptr);
}

// The name goes into the scheduler's request as it is, so one that could name
// something else there is never sent.
SchedulerAnswer CupsQueue::Check() {
  if (!isDefault_ && !IsQueueName(name_)) return {err::kFileNotFound, "not a queue name"};
  WaitLimit limit{Clock::now() + timeout_};
  std::string failure;
  const Connection http = Connect(timeout_, limit, failure);
  if (!http) return {};
  // Only a scheduler that answers can say there is no such queue; one that
  // does not may know it when it is back.
  if (!FindName(http.get())) {
    if (cupsLastError() != IPP_STATUS_ERROR_NOT_FOUND) return {};
    return {err::kFileNotFound, LastSchedulerError("no default destination")};
  }
  if (QueueAttributes(http.get(), name_)) return {};
  if (cupsLastError() != IPP_STATUS_ERROR_NOT_FOUND) return {};
  return {err::kFileNotFound, LastSchedulerError("no such queue")};
}

// The default destination is looked up anew each time, as the user may
// change it while the program runs.
bool CupsQueue::FindName(http_t* http) {
  if (!isDefault_) return IsQueueName(name_);
  const char* found = cupsGetDefault2(http);
  name_ = found != nullptr && IsQueueName(found) ? found : "";
  return !name_.empty();
}

QueueState CupsQueue::State() {
  QueueState unanswered;
  unanswered.answered = false;
  WaitLimit limit{Clock::now() + timeout_};
  std::string failure;
  const Connection http = Connect(timeout_, limit, failure);
  if (!http || !FindName(http.get())) return unanswered;
  const auto attributes = QueueAttributes(http.get(), name_);
  return attributes ? StateFrom(attributes.get()) : unanswered;
}

// One Print-Job request with the job in it, so the scheduler makes the job only
// once it has the whole of it. The job goes in from an anonymous file: libcups
// sends a document from a descriptor.
SchedulerAnswer CupsQueue::Print(std::string_view title, std::string_view bytes,
                                 const std::function<bool()>& stopWaiting,
                                 std::chrono::milliseconds waitLimit) {
  WaitLimit limit{Clock::now() + waitLimit, &stopWaiting};
  std::string failure;
  const Connection http = Connect(timeout_, limit, failure);
  if (!http) return {err::kNotReady, failure};
  if (!FindName(http.get())) {
    return {err::kNotReady, LastSchedulerError("no default destination"), limit.cutShort};
  }
  const FileDescriptor document(memfd_create("formpad-job", MFD_CLOEXEC));
  if (document.fd < 0 || !WriteWhole(document.fd, bytes) || lseek(document.fd, 0, SEEK_SET) != 0) {
    return {err::kGeneralFailure, std::string("no room for the job: ") + std::strerror(errno)};
  }
  ipp_t* request = ippNewRequest(IPP_OP_PRINT_JOB);
  AddPrinterUri(request, name_);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
               cupsUser());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr,
               std::string(title).c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr,
               CUPS_FORMAT_RAW);
  const std::string resource = "/printers/" + name_;
  ippDelete(cupsDoIORequest(http.get(), request, resource.c_str(), document.fd, -1));
  if (Succeeded(cupsLastError())) return {};
  if (limit.cutShort) return {err::kGeneralFailure, "", true};
  return {err::kGeneralFailure, LastSchedulerError(NoAnswerWithin(waitLimit))};
}

}  // namespace formpad::printers
