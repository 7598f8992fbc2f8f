#include "printers/cups_queue.h"

#include <cups/cups.h>
#include <strings.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>

#include "platform/printer_port.h"
#include "platform/unique_fd.h"
#include "printers/cups_library.h"
#include "printers/refused_connection.h"

namespace formpad::printers {
namespace {

namespace err = printer_error;
using Clock = std::chrono::steady_clock;

// What a text job's document is; its charset is the request's, UTF-8.
constexpr const char* kTextFormat = "text/plain";
// PWG media sizes are in hundredths of a millimetre, 2540 to the inch.
constexpr double kMediaUnitsPerPoint = 2540.0 / 72.0;
// How often a wait on the scheduler looks whether it is to give up.
constexpr double kWaitSliceSeconds = 0.05;

using Connection = std::unique_ptr<http_t, decltype(&::httpClose)>;
using Attributes = std::unique_ptr<ipp_t, decltype(&::ippDelete)>;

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

// libcups leaves the status of the last success in place, with its words,
// when a request fails without an answer (a time-out, a connection lost):
// a status in the successful range is no failure's words.
std::string LastSchedulerError(const CupsLibrary& cups, std::string_view fallback) {
  const char* text = cups.cupsGetErrorString();
  if (cups.cupsGetError() <= IPP_STATUS_OK_CONFLICTING || text == nullptr || *text == '\0') {
    return std::string(fallback);
  }
  return text;
}

std::string NoAnswerWithin(std::chrono::milliseconds limit) {
  return "no answer from the print scheduler within " + std::to_string(limit.count()) + " ms";
}

// What follows "did not answer": libcups's words, or the wait it was given.
std::string SchedulerSaid(const CupsLibrary& cups, std::chrono::milliseconds limit) {
  const std::string said = LastSchedulerError(cups, "");
  return said.empty() ? " within " + std::to_string(limit.count()) + " ms" : ": " + said;
}

// A job that was never sent, as the scheduler did not tell what it takes:
// nothing of it can print.
SchedulerAnswer NotSent(const CupsLibrary& cups, const std::string& unknown,
                        const WaitLimit& limit) {
  std::string reason = "nothing was sent: the scheduler did not tell " + unknown;
  if (!limit.cutShort) reason += ": " + LastSchedulerError(cups, "no answer");
  return {err::kNotReady, reason, limit.cutShort};
}

bool WriteWhole(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

void AddPrinterUri(const CupsLibrary& cups, ipp_t* request, const std::string& name) {
  char uri[HTTP_MAX_URI];
  // httpAssembleURI percent-encodes what needs it.
  const std::string resource = "/printers/" + name;
  cups.httpAssembleURI(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost",
                       cups.ippGetPort(), resource.c_str());
  cups.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
}

// A connection that waits no longer than the limit for the scheduler.
Connection Connect(const CupsLibrary& cups, std::chrono::milliseconds timeout, WaitLimit& limit,
                   std::string& failure) {
  Connection http(
      cups.httpConnect2(cups.cupsGetServer(), cups.ippGetPort(), nullptr, AF_UNSPEC,
                        cups.cupsGetEncryption(), 1, static_cast<int>(timeout.count()), nullptr),
      cups.httpClose);
  if (!http) {
    // libcups closes what it had opened before it returns, and the close
    // leaves its own errno; the connect's is in its last error, where a
    // socket path that is not there is only "Host is down", so the path is
    // asked itself, and so is a port that refuses the connection.
    const int connectError = errno;
    const std::string server = cups.cupsGetServer();
    struct stat socketInfo {};
    const bool noSocket = server.starts_with('/') && stat(server.c_str(), &socketInfo) != 0;
    std::string words = noSocket ? std::string(std::strerror(errno))
                                 : LastSchedulerError(cups, std::strerror(connectError));
    if (!server.starts_with('/') && RefusesConnections(server, cups.ippGetPort())) {
      words = std::strerror(ECONNREFUSED);
    }
    const std::string where =
        server.starts_with('/') ? server : server + ":" + std::to_string(cups.ippGetPort());
    failure = "cannot reach the CUPS scheduler at " + where + ": " + words;
    return http;
  }
  cups.httpSetTimeout(http.get(), kWaitSliceSeconds, OnSilence, &limit);
  return http;
}

bool Succeeded(ipp_status_t status) {
  return status <= IPP_STATUS_OK_CONFLICTING;
}

// How a request goes out: by cupsDoRequest, or, for an ask that must end
// within its limit, by SendWithin.
enum class Sending { kLibcups, kWithinLimit };

// cupsDoRequest waits a fixed second for a "100 Continue" before the time-out
// it was given is asked at all (cupsSendRequest), so every request to a hung
// scheduler would cost that second. An ask at a key wait or a menu's draw
// sends its request itself, with no Expect, and reads the answer through the
// connection's own time-out alone. nullptr when no answer came whole.
Attributes SendWithin(const CupsLibrary& cups, http_t* http, ipp_t* request, const char* resource) {
  const Attributes sent(request, cups.ippDelete);
  Attributes nothing(nullptr, cups.ippDelete);
  // A scheduler that closed the connection after its last answer gets a new
  // one, as cupsSendRequest gives it.
  const char* connection = cups.httpGetField(http, HTTP_FIELD_CONNECTION);
  if (connection != nullptr && strcasecmp(connection, "close") == 0 &&
      cups.httpReconnect2(http, static_cast<int>(kNewsTimeout.count()), nullptr) != 0) {
    return nothing;
  }
  cups.httpClearFields(http);
  cups.httpSetField(http, HTTP_FIELD_CONTENT_TYPE, "application/ipp");
  cups.httpSetLength(http, cups.ippGetLength(request));
  if (!cups.Post(http, resource)) return nothing;
  for (ipp_state_t state = IPP_STATE_IDLE; state != IPP_STATE_DATA;) {
    state = cups.ippWrite(http, request);
    if (state == IPP_STATE_ERROR) return nothing;
  }
  http_status_t status = HTTP_STATUS_CONTINUE;
  while (status == HTTP_STATUS_CONTINUE) status = cups.httpUpdate(http);
  if (status != HTTP_STATUS_OK) {
    cups.httpFlush(http);
    return nothing;
  }
  Attributes response(cups.ippNew(), cups.ippDelete);
  for (ipp_state_t state = IPP_STATE_IDLE; state != IPP_STATE_DATA;) {
    state = cups.ippRead(http, response.get());
    if (state == IPP_STATE_ERROR) return nothing;
  }
  return response;
}

// The answer to a request when it succeeded; nothing else, with the failure
// in cupsGetError when it went out through libcups.
Attributes Send(const CupsLibrary& cups, http_t* http, ipp_t* request, const char* resource,
                Sending how) {
  if (how == Sending::kWithinLimit) {
    Attributes response = SendWithin(cups, http, request, resource);
    if (response && !Succeeded(cups.ippGetStatusCode(response.get()))) response.reset();
    return response;
  }
  Attributes response(cups.cupsDoRequest(http, request, resource), cups.ippDelete);
  if (!Succeeded(cups.cupsGetError())) response.reset();
  return response;
}

// The queue's attributes, or nothing with the failure in cupsGetError.
Attributes QueueAttributes(const CupsLibrary& cups, http_t* http, const std::string& name,
                           Sending how = Sending::kLibcups) {
  ipp_t* request = cups.ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
  AddPrinterUri(cups, request, name);
  // The state for the readiness test, the rest for the queue's kind.
  static constexpr std::array<const char*, 7> kWanted{
      "printer-state",         "printer-is-accepting-jobs", "printer-state-reasons",
      "printer-state-message", "printer-make-and-model",    "printer-type",
      "member-names"};
  cups.ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                     static_cast<int>(kWanted.size()), nullptr, kWanted.data());
  return Send(cups, http, request, "/", how);
}

void AddJob(const CupsLibrary& cups, ipp_t* request, const std::string& name, int jobId) {
  AddPrinterUri(cups, request, name);
  cups.ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", jobId);
  cups.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                    cups.cupsGetUser());
}

std::vector<std::string> Keywords(const CupsLibrary& cups, ipp_t* attributes, const char* name,
                                  ipp_tag_t tag = IPP_TAG_KEYWORD) {
  std::vector<std::string> keywords;
  if (ipp_attribute_t* found = cups.ippFindAttribute(attributes, name, tag)) {
    for (int i = 0; i < cups.ippGetCount(found); ++i) {
      if (const char* keyword = cups.ippGetString(found, i, nullptr))
        keywords.emplace_back(keyword);
    }
  }
  return keywords;
}

std::string Text(const CupsLibrary& cups, ipp_t* attributes, const char* name) {
  ipp_attribute_t* found = cups.ippFindAttribute(attributes, name, IPP_TAG_TEXT);
  const char* text = found != nullptr ? cups.ippGetString(found, 0, nullptr) : nullptr;
  return text != nullptr ? text : "";
}

// Asked while the operator waits for the editor, so within its limit.
JobState JobStateOf(const CupsLibrary& cups, http_t* http, const std::string& name, int jobId) {
  ipp_t* request = cups.ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
  AddJob(cups, request, name, jobId);
  static constexpr std::array<const char*, 3> kWanted{"job-state", "job-state-reasons",
                                                      "job-state-message"};
  cups.ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                     static_cast<int>(kWanted.size()), nullptr, kWanted.data());
  const Attributes response = Send(cups, http, request, "/", Sending::kWithinLimit);
  JobState job;
  if (!response) return job;
  job.answered = true;
  if (ipp_attribute_t* found = cups.ippFindAttribute(response.get(), "job-state", IPP_TAG_ENUM)) {
    job.jobState = cups.ippGetInteger(found, 0);
  }
  job.reasons = Keywords(cups, response.get(), "job-state-reasons");
  job.message = Text(cups, response.get(), "job-state-message");
  return job;
}

// The user's jobs on the queue, every state (from firstJobId on, when it is
// above 0), or nothing with answered false.
std::vector<ListedJob> ListJobs(const CupsLibrary& cups, http_t* http, const std::string& name,
                                int firstJobId, bool& answered) {
  // Asked only for news, which must stay within its limit.
  ipp_t* request = cups.ippNewRequest(IPP_OP_GET_JOBS);
  AddPrinterUri(cups, request, name);
  cups.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                    cups.cupsGetUser());
  cups.ippAddBoolean(request, IPP_TAG_OPERATION, "my-jobs", 1);
  cups.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "all");
  if (firstJobId > 0) {
    cups.ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "first-job-id", firstJobId);
  }
  static constexpr std::array<const char*, 5> kWanted{
      "job-id", "job-state", "document-name-supplied", "job-state-reasons", "job-state-message"};
  cups.ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                     static_cast<int>(kWanted.size()), nullptr, kWanted.data());
  const Attributes response = Send(cups, http, request, "/", Sending::kWithinLimit);
  answered = response != nullptr;
  std::vector<ListedJob> jobs;
  if (!answered) return jobs;
  // Each job's attributes follow the one before them after a separator, which has no name.
  ListedJob job;
  for (ipp_attribute_t* at = cups.ippGetFirstAttribute(response.get());;
       at = cups.ippGetNextAttribute(response.get())) {
    const char* attribute = at != nullptr ? cups.ippGetName(at) : nullptr;
    if (attribute == nullptr) {
      if (job.id > 0) jobs.push_back(job);
      job = {};
      if (at == nullptr) break;
      continue;
    }
    const std::string_view named = attribute;
    if (named == "job-id") job.id = cups.ippGetInteger(at, 0);
    if (named == "job-state") job.jobState = cups.ippGetInteger(at, 0);
    if (named == "document-name-supplied" || named == "job-state-message") {
      const char* text = cups.ippGetString(at, 0, nullptr);
      (named == "job-state-message" ? job.message : job.identity) = text != nullptr ? text : "";
    }
    if (named == "job-state-reasons") {
      for (int i = 0; i < cups.ippGetCount(at); ++i) {
        if (const char* keyword = cups.ippGetString(at, i, nullptr))
          job.reasons.emplace_back(keyword);
      }
    }
  }
  return jobs;
}

// What the queue's attributes say of its kind. A class's members are asked
// about one by one, and nothing is known when one of them cannot be.
std::optional<QueueDescription> Describe(const CupsLibrary& cups, http_t* http, ipp_t* attributes) {
  QueueDescription queue;
  queue.makeAndModel = Text(cups, attributes, "printer-make-and-model");
  if (ipp_attribute_t* type = cups.ippFindAttribute(attributes, "printer-type", IPP_TAG_ENUM)) {
    queue.isClass = (cups.ippGetInteger(type, 0) & CUPS_PRINTER_CLASS) != 0;
  }
  if (!queue.isClass) return queue;
  for (const std::string& member : Keywords(cups, attributes, "member-names", IPP_TAG_NAME)) {
    if (!IsQueueName(member)) return std::nullopt;
    ipp_t* request = cups.ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    AddPrinterUri(cups, request, member);
    cups.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
                      "printer-make-and-model");
    const Attributes answer(cups.cupsDoRequest(http, request, "/"), cups.ippDelete);
    if (!answer || !Succeeded(cups.cupsGetError())) return std::nullopt;
    queue.memberModels.push_back(Text(cups, answer.get(), "printer-make-and-model"));
  }
  return queue;
}

// The queue's options as any CUPS program prints with them: its defaults, and
// the system's and the user's lpoptions for it, read now.
std::optional<std::vector<JobOption>> DestinationOptions(const CupsLibrary& cups, http_t* http,
                                                         const std::string& name) {
  cups_dest_t* destination = cups.cupsGetNamedDest(http, name.c_str(), nullptr);
  if (destination == nullptr) return std::nullopt;
  std::vector<JobOption> options;
  for (int i = 0; i < destination->num_options; ++i) {
    const cups_option_t& option = destination->options[i];
    options.push_back({option.name, option.value});
  }
  cups.cupsFreeDests(1, destination);
  return options;
}

// The length of the queue's paper, by whichever of its names the option
// uses (PWG, IPP's older one, or the PPD's); a list of media ("Letter,
// Tray2") is named by its first size. A PPD's PageSize, which a user may set
// with lpoptions, wins over media, as the filters take it.
double PageLengthPoints(const CupsLibrary& cups, const std::vector<JobOption>& options) {
  std::vector<const JobOption*> sizes;
  for (const char* name : {"PageSize", "media"}) {
    for (const JobOption& option : options) {
      if (option.name == name) sizes.push_back(&option);
    }
  }
  for (const JobOption* option : sizes) {
    std::string_view rest = option->value;
    while (!rest.empty()) {
      const std::string piece(rest.substr(0, rest.find(',')));
      rest.remove_prefix(std::min(rest.size(), piece.size() + 1));
      const pwg_media_t* media = cups.pwgMediaForPWG(piece.c_str());
      if (media == nullptr) media = cups.pwgMediaForLegacy(piece.c_str());
      if (media == nullptr) media = cups.pwgMediaForPPD(piece.c_str());
      if (media != nullptr && media->length > 0) return media->length / kMediaUnitsPerPoint;
    }
  }
  return kLetterLengthPoints;
}

// The options go in as lp puts them in: cupsEncodeOptions2 knows each one's
// type and leaves out what only describes the printer.
void AddJobOptions(const CupsLibrary& cups, ipp_t* request, const std::vector<JobOption>& options) {
  cups_option_t* list = nullptr;
  int count = 0;
  for (const JobOption& option : options) {
    count = cups.cupsAddOption(option.name.c_str(), option.value.c_str(), count, &list);
  }
  cups.cupsEncodeOptions2(request, count, list, IPP_TAG_JOB);
  cups.cupsFreeOptions(count, list);
}

// The Print-Job request for a job, its document to follow. The job's
// options come last: the scheduler refuses a request whose operation
// attributes do not all come before its job attributes.
ipp_t* PrintJobRequest(const CupsLibrary& cups, const std::string& queue, std::string_view title,
                       const std::string& identity, const OutgoingJob& job) {
  ipp_t* request = cups.ippNewRequest(IPP_OP_PRINT_JOB);
  AddPrinterUri(cups, request, queue);
  cups.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                    cups.cupsGetUser());
  cups.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr,
                    std::string(title).c_str());
  cups.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr,
                    job.format);
  cups.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "document-name", nullptr,
                    identity.c_str());
  if (!job.options.empty()) AddJobOptions(cups, request, job.options);
  return request;
}

QueueState StateFrom(const CupsLibrary& cups, ipp_t* attributes) {
  QueueState state;
  if (ipp_attribute_t* found = cups.ippFindAttribute(attributes, "printer-state", IPP_TAG_ENUM)) {
    state.printerState = cups.ippGetInteger(found, 0);
  }
  if (ipp_attribute_t* found =
          cups.ippFindAttribute(attributes, "printer-is-accepting-jobs", IPP_TAG_BOOLEAN)) {
    state.acceptingJobs = cups.ippGetBoolean(found, 0) != 0;
  }
  if (ipp_attribute_t* found =
          cups.ippFindAttribute(attributes, "printer-state-message", IPP_TAG_TEXT)) {
    if (const char* message = cups.ippGetString(found, 0, nullptr)) state.message = message;
  }
  if (ipp_attribute_t* found =
          cups.ippFindAttribute(attributes, "printer-state-reasons", IPP_TAG_KEYWORD)) {
    for (int i = 0; i < cups.ippGetCount(found); ++i) {
      if (const char* reason = cups.ippGetString(found, i, nullptr)) {
        state.reasons.emplace_back(reason);
      }
    }
  }
  return state;
}

}  // namespace

namespace {

// Random, so that no other queue, run or process of the program makes the
// same identity; a machine that cannot give randomness gives the process
// and the moment instead, which no other run shares either.
std::string JobIdentityToken() {
  std::uint64_t value = 0;
  if (getrandom(&value, sizeof value, 0) != static_cast<ssize_t>(sizeof value)) {
    value = static_cast<std::uint64_t>(getpid()) << 40U ^
            static_cast<std::uint64_t>(Clock::now().time_since_epoch().count());
  }
  std::array<char, 17> text{};
  std::snprintf(text.data(), text.size(), "%016llx", static_cast<unsigned long long>(value));
  return text.data();
}

}  // namespace

CupsQueue::CupsQueue(std::string name, std::chrono::milliseconds timeout, std::string library,
                     KindChoice kind)
    : name_(std::move(name)),
      isDefault_(name_.empty()),
      choice_(kind),
      timeout_(timeout),
      library_(std::move(library)),
      token_(JobIdentityToken()) {
  if (choice_ == KindChoice::kRaw) kind_ = QueueKind::kRaw;
  if (choice_ == KindChoice::kText) kind_ = QueueKind::kText;
}

int CupsQueue::FormsPerSheet() const {
  return kind_ == QueueKind::kText ? formsPerSheet_ : 0;
}

// A queue's kind is found out again at each selection, as its driver may
// have changed in between; a text queue's options are read at every ask,
// since the user may set them with lpoptions while the program runs.
bool CupsQueue::Learn(const CupsLibrary& cups, http_t* http, ipp_t* attributes) {
  if (!kind_) {
    const std::optional<QueueDescription> queue = Describe(cups, http, attributes);
    if (!queue) return false;
    kind_ = KindOf(*queue);
  }
  return *kind_ == QueueKind::kRaw || TextOptions(cups, http).has_value();
}

std::optional<std::vector<JobOption>> CupsQueue::TextOptions(const CupsLibrary& cups,
                                                             http_t* http) {
  const std::optional<std::vector<JobOption>> queueOptions = DestinationOptions(cups, http, name_);
  if (!queueOptions) return std::nullopt;
  std::vector<JobOption> options = TextJobOptions(*queueOptions);
  formsPerSheet_ = printers::FormsPerSheet(LinesPerPage(PageLengthPoints(cups, options), options));
  return options;
}

// A library that could not be loaded is tried again at the next call, so
// that installing libcups2 while the program runs is enough.
const CupsLibrary* CupsQueue::Cups(std::string& failure) {
  if (!cups_) {
    cups_ = CupsLibrary::Load(library_, failure);
    if (cups_) cups_->cupsSetPasswordCB2(NoPassword, nullptr);
  }
  return cups_.get();
}

// The name goes into the scheduler's request as it is, so one that could name
// something else there is never sent.
SchedulerAnswer CupsQueue::Check() {
  if (!isDefault_ && !IsQueueName(name_)) return {err::kFileNotFound, "not a queue name"};
  std::string failure;
  const CupsLibrary* cups = Cups(failure);
  if (cups == nullptr) return {err::kFileNotFound, failure};
  WaitLimit limit{Clock::now() + timeout_};
  const Connection http = Connect(*cups, timeout_, limit, failure);
  if (!http) return {};
  // Only a scheduler that answers can say there is no such queue; one that
  // does not may know it when it is back.
  if (!FindName(http.get())) {
    if (cups->cupsGetError() != IPP_STATUS_ERROR_NOT_FOUND) return {};
    return {err::kFileNotFound, LastSchedulerError(*cups, "no default destination")};
  }
  if (choice_ == KindChoice::kFindOut) kind_.reset();
  if (const Attributes attributes = QueueAttributes(*cups, http.get(), name_)) {
    Learn(*cups, http.get(), attributes.get());
    return {};
  }
  if (cups->cupsGetError() != IPP_STATUS_ERROR_NOT_FOUND) return {};
  return {err::kFileNotFound, LastSchedulerError(*cups, "no such queue")};
}

// The default destination is looked up anew each time, as the user may
// change it while the program runs. Called only once the library is loaded.
bool CupsQueue::FindName(http_t* http) {
  if (!isDefault_) return IsQueueName(name_);
  const char* found = cups_->cupsGetDefault2(http);
  const std::string name = found != nullptr && IsQueueName(found) ? found : "";
  if (name != name_ && choice_ == KindChoice::kFindOut) kind_.reset();
  name_ = name;
  return !name_.empty();
}

QueueState CupsQueue::State() {
  QueueState unanswered;
  unanswered.answered = false;
  const CupsLibrary* cups = Cups(unanswered.unanswered);
  if (cups == nullptr) return unanswered;
  WaitLimit limit{Clock::now() + timeout_};
  const Connection http = Connect(*cups, timeout_, limit, unanswered.unanswered);
  if (!http) return unanswered;
  const std::string server = cups->cupsGetServer();
  if (!FindName(http.get())) {
    unanswered.unanswered =
        cups->cupsGetError() == IPP_STATUS_ERROR_NOT_FOUND || Succeeded(cups->cupsGetError())
            ? "no default destination at " + server
            : LastSchedulerError(*cups, NoAnswerWithin(timeout_));
    return unanswered;
  }
  const Attributes attributes = QueueAttributes(*cups, http.get(), name_);
  if (attributes && Learn(*cups, http.get(), attributes.get())) {
    return StateFrom(*cups, attributes.get());
  }
  unanswered.unanswered =
      cups->cupsGetError() == IPP_STATUS_ERROR_NOT_FOUND
          ? "no queue " + name_ + " at " + server
          : "the CUPS scheduler at " + server + " did not answer" + SchedulerSaid(*cups, timeout_);
  return unanswered;
}

std::pair<JobState, QueueState> CupsQueue::AskJob(const CupsLibrary& cups, http_t* http,
                                                  int jobId) {
  QueueState queue;
  queue.answered = false;
  JobState job = JobStateOf(cups, http, name_, jobId);
  if (job.answered) {
    if (const Attributes attributes = QueueAttributes(cups, http, name_, Sending::kWithinLimit)) {
      queue = StateFrom(cups, attributes.get());
    }
  }
  return {std::move(job), std::move(queue)};
}

// A cancel that went unanswered (the connection lost on its way, a
// scheduler slow to take it, which libcups tells as a server error) is sent
// once more on a connection of its own: a job left uncancelled is a form
// that prints after the operator was told it would not. One the scheduler
// refused (a client error: no such job, not the user's) stays refused.
bool CupsQueue::CancelJob(const std::string& queue, int jobId) {
  std::string failure;
  const CupsLibrary* cups = Cups(failure);
  if (cups == nullptr) return false;
  constexpr int kTries = 2;
  for (int tried = 0; tried < kTries; ++tried) {
    WaitLimit limit{Clock::now() + timeout_};
    const Connection http = Connect(*cups, timeout_, limit, failure);
    if (!http) continue;
    // Its answer is the request's status, as cupsGetError has it after.
    const ipp_status_t status = cups->cupsCancelJob2(http.get(), queue.c_str(), jobId, 0);
    if (Succeeded(status)) return true;
    if (status < IPP_STATUS_ERROR_INTERNAL) return false;
  }
  return false;
}

namespace {

// The queues the open jobs were sent to, each once, with the lowest job id
// followed there, or 0 where an abandoned job of unknown id may be.
std::vector<std::pair<std::string, int>> QueuesToList(const std::vector<AbandonedJob>& abandoned,
                                                      const std::vector<FollowedJob>& followed) {
  std::vector<std::pair<std::string, int>> queues;
  const auto entry = [&queues](const std::string& queue) -> int& {
    const auto found = std::find_if(queues.begin(), queues.end(),
                                    [&queue](const auto& listed) { return listed.first == queue; });
    if (found != queues.end()) return found->second;
    return queues.emplace_back(queue, -1).second;
  };
  for (const AbandonedJob& job : abandoned) entry(job.queue) = 0;
  for (const FollowedJob& job : followed) {
    int& first = entry(job.queue);
    if (first != 0) first = first < 0 ? job.jobId : std::min(first, job.jobId);
  }
  return queues;
}

const ListedJob* Listed(const std::vector<ListedJob>& jobs, const FollowedJob& followed) {
  const auto found = std::find_if(jobs.begin(), jobs.end(), [&](const ListedJob& job) {
    return job.id == followed.jobId && job.queue == followed.queue &&
           job.identity == followed.identity;
  });
  return found != jobs.end() ? &*found : nullptr;
}

}  // namespace

std::vector<JobNews> CupsQueue::News(NewsAsk ask, Clock::time_point deadline) {
  if (abandoned_.empty() && followed_.empty()) return {};
  const Clock::time_point now = Clock::now();
  if ((ask == NewsAsk::kIfDue && now < nextNewsAsk_) || now >= deadline) return {};
  nextNewsAsk_ = now + kNewsInterval;
  std::string failure;
  const CupsLibrary* cups = Cups(failure);
  if (cups == nullptr) return {};
  const auto timeout = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
  WaitLimit limit{deadline};
  const Connection http = Connect(*cups, timeout, limit, failure);
  if (!http) return {};
  // A cancel goes on the same connection, within the same limit: one that
  // does not get through leaves the job followed, to be tried again.
  const Cancel cancel = [cups, &http](const std::string& queue, int jobId) {
    ipp_t* request = cups->ippNewRequest(IPP_OP_CANCEL_JOB);
    AddJob(*cups, request, queue, jobId);
    return Send(*cups, http.get(), request, "/jobs/", Sending::kWithinLimit) != nullptr;
  };
  // Each job is looked for on the queue it was sent to, which for the
  // default destination may no longer be the default.
  std::vector<ListedJob> jobs;
  std::vector<std::pair<std::string, QueueState>> states;
  for (const auto& [queue, firstJobId] : QueuesToList(abandoned_, followed_)) {
    bool answered = false;
    std::vector<ListedJob> listed = ListJobs(*cups, http.get(), queue, firstJobId, answered);
    if (!answered) return {};
    // The queue's own words stand for a job that ended with none of its
    // own (a backend's ERROR: line), and its state for a job that waits.
    QueueState state;
    state.answered = false;
    if (const Attributes attributes =
            QueueAttributes(*cups, http.get(), queue, Sending::kWithinLimit)) {
      state = StateFrom(*cups, attributes.get());
    }
    for (ListedJob& job : listed) job.queue = queue;
    jobs.insert(jobs.end(), listed.begin(), listed.end());
    states.emplace_back(queue, std::move(state));
  }
  const auto stateOf = [&states](const std::string& queue) -> const QueueState& {
    return std::find_if(states.begin(), states.end(),
                        [&queue](const auto& entry) { return entry.first == queue; })
        ->second;
  };
  std::vector<JobNews> news;
  TellFollowed(jobs, stateOf, cancel, news);
  TellAbandoned(jobs, cancel, news);
  return news;
}

// A failure told is a form not printed, so a job that could still print is
// cancelled first; one that cannot be is told of as one that may print, and
// followed on. What is told of a job that stays open is told once.
void CupsQueue::TellFollowed(const std::vector<ListedJob>& jobs,
                             const std::function<const QueueState&(const std::string&)>& stateOf,
                             const Cancel& cancel, std::vector<JobNews>& news) {
  std::vector<FollowedJob> stillOpen;
  for (FollowedJob followed : followed_) {
    FollowedEnd end = EndOfFollowed(Listed(jobs, followed), stateOf(followed.queue));
    if (end.cancel && !cancel(followed.queue, followed.jobId)) {
      end = {JobFate::kOpen, end.words + " (job " + std::to_string(followed.jobId) +
                                 " may still print: cancel it)"};
    }
    if (end.fate != JobFate::kOpen) {
      news.push_back({followed.ticket, end.fate, std::move(end.words)});
      continue;
    }
    if (!end.words.empty() && end.words != followed.told) {
      news.push_back({followed.ticket, JobFate::kOpen, end.words});
      followed.told = std::move(end.words);
    }
    stillOpen.push_back(std::move(followed));
  }
  followed_ = std::move(stillOpen);
}

// An abandoned job that never shows on its queue within the lookout was
// most likely never made, but nobody can tell.
void CupsQueue::TellAbandoned(const std::vector<ListedJob>& jobs, const Cancel& cancel,
                              std::vector<JobNews>& news) {
  std::vector<AbandonedJob> notListed;
  for (const AbandonedJob& abandoned : abandoned_) {
    const ListedJob* job = FindAbandoned(abandoned, jobs);
    if (job == nullptr) {
      if (Clock::now() - abandoned.at < kAbandonedLookout) {
        notListed.push_back(abandoned);
      } else {
        news.push_back({abandoned.ticket, JobFate::kUnknown,
                        "not known whether it printed: the abandoned form never showed on the "
                        "queue"});
      }
      continue;
    }
    FollowedEnd end = EndOfAbandoned(*job);
    if (end.cancel && !cancel(job->queue, job->id)) {
      end = {JobFate::kOpen, "the abandoned form (job " + std::to_string(job->id) +
                                 ") could not be cancelled and may still print"};
    }
    if (end.fate == JobFate::kOpen) {
      followed_.push_back({abandoned.ticket, job->id, job->queue, abandoned.identity, end.words});
    }
    news.push_back({abandoned.ticket, end.fate, std::move(end.words)});
  }
  abandoned_ = std::move(notListed);
}

void CupsQueue::KeepFollowing(int ticket, int jobId, std::string identity) {
  followed_.push_back({ticket, jobId, name_, std::move(identity), {}});
  nextNewsAsk_ = Clock::now() + kNewsInterval;
}

// The job is asked about until it is over or the deadline is; what is not
// known by then (a scheduler that went, a job still printing) is no failure.
SchedulerAnswer CupsQueue::Follow(int jobId, const std::function<bool()>& stopWatching,
                                  Clock::time_point deadline) {
  constexpr std::chrono::milliseconds kSlice{10};
  SchedulerAnswer open;
  open.open = true;
  std::string unreachable;
  const CupsLibrary* cups = Cups(unreachable);
  if (cups == nullptr) return open;
  // One connection for the whole follow, each ask within the time-out; one
  // that failed is made anew at the next ask.
  WaitLimit limit{deadline, &stopWatching};
  Connection http(nullptr, cups->httpClose);
  QueueState unasked;
  unasked.answered = false;
  while (Clock::now() < deadline) {
    limit.deadline = std::min(deadline, Clock::now() + timeout_);
    if (!http) http = Connect(*cups, timeout_, limit, unreachable);
    const auto [job, queue] =
        http ? AskJob(*cups, http.get(), jobId) : std::pair{JobState{}, unasked};
    open.cutShort = limit.cutShort;
    if (limit.cutShort) return open;
    if (!job.answered) http.reset();
    if (job.answered && job.jobState == IPP_JSTATE_COMPLETED) return {};
    // A job held for its release waits for it, which is told of later.
    if (job.answered && job.jobState == IPP_JSTATE_HELD && HeldForRelease(job.reasons)) return open;
    SchedulerAnswer failure = JobFailure(job, queue, name_);
    if (failure.code != 0) {
      // A job that is over needs no cancelling; one pending on a stopped
      // queue would print once the queue is started. One that cannot be
      // cancelled stays open, so that its end is still told.
      if (job.jobState < IPP_JSTATE_CANCELED && !CancelJob(name_, jobId)) {
        failure.reason += " (job " + std::to_string(jobId) + " may still print: cancel it)";
        failure.open = true;
      }
      return failure;
    }
    const Clock::time_point next = std::min(deadline, Clock::now() + kJobFollowInterval);
    while (Clock::now() < next) {
      if (stopWatching()) {
        open.cutShort = true;
        return open;
      }
      std::this_thread::sleep_for(kSlice);
    }
  }
  return open;
}

// A queue asked about before knows its kind; one printed to straight away
// is asked now. A text queue's options are read anew for each job.
std::optional<OutgoingJob> CupsQueue::Outgoing(const CupsLibrary& cups, http_t* http,
                                               std::string_view bytes, std::string& unknown) {
  if (!kind_) {
    const Attributes attributes = QueueAttributes(cups, http, name_);
    if (!attributes || !Learn(cups, http, attributes.get())) {
      unknown = "whether queue " + name_ + " has a driver";
      return std::nullopt;
    }
  }
  if (*kind_ == QueueKind::kRaw) return OutgoingJob{CUPS_FORMAT_RAW, std::string(bytes), {}};
  std::optional<std::vector<JobOption>> options = TextOptions(cups, http);
  if (!options) {
    unknown = "the options of queue " + name_;
    return std::nullopt;
  }
  return OutgoingJob{kTextFormat, TextJobDocument(bytes), std::move(*options)};
}

// One Print-Job request with the job in it, so the scheduler makes the job only
// once it has the whole of it. The job goes in from an anonymous file: libcups
// sends a document from a descriptor.
SchedulerAnswer CupsQueue::Print(std::string_view title, std::string_view bytes,
                                 const std::function<bool()>& stopWaiting,
                                 std::chrono::milliseconds waitLimit, int ticket) {
  std::string failure;
  const CupsLibrary* cups = Cups(failure);
  if (cups == nullptr) return {err::kFileNotFound, failure};
  WaitLimit limit{Clock::now() + waitLimit, &stopWaiting};
  const Connection http = Connect(*cups, timeout_, limit, failure);
  if (!http) return {err::kNotReady, failure};
  if (!FindName(http.get())) {
    return {err::kNotReady, LastSchedulerError(*cups, "no default destination"), limit.cutShort};
  }
  std::string unknown;
  const std::optional<OutgoingJob> job = Outgoing(*cups, http.get(), bytes, unknown);
  if (!job) return NotSent(*cups, unknown, limit);
  const UniqueFd document(memfd_create("formpad-job", MFD_CLOEXEC));
  if (!document.Valid() || !WriteWhole(document.Get(), job->document) ||
      lseek(document.Get(), 0, SEEK_SET) != 0) {
    return {err::kGeneralFailure, std::string("no room for the job: ") + std::strerror(errno)};
  }
  const std::string identity = "formpad " + token_ + " job " + std::to_string(++jobsSent_);
  ipp_t* request = PrintJobRequest(*cups, name_, title, identity, *job);
  const std::string resource = PrinterResource(name_);
  const Attributes response(
      cups->cupsDoIORequest(http.get(), request, resource.c_str(), document.Get(), -1),
      cups->ippDelete);
  if (Succeeded(cups->cupsGetError())) {
    SchedulerAnswer taken;
    taken.identity = identity;
    if (ipp_attribute_t* id = cups->ippFindAttribute(response.get(), "job-id", IPP_TAG_INTEGER)) {
      taken.jobId = cups->ippGetInteger(id, 0);
    }
    return taken;
  }
  // The request went out whole or in part, and no answer came back: the
  // scheduler may have made the job all the same, and is asked later.
  if (limit.cutShort || Clock::now() >= limit.deadline) {
    abandoned_.push_back({identity, name_, Clock::now(), ticket});
    return {err::kGeneralFailure, std::string(kNoAnswerMayPrint), limit.cutShort, 0, true};
  }
  return {err::kGeneralFailure, LastSchedulerError(*cups, NoAnswerWithin(waitLimit))};
}

}  // namespace formpad::printers
