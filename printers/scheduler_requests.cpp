#include "printers/scheduler_requests.h"

#include <strings.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <utility>

#include "platform/printer_port.h"
#include "printers/refused_connection.h"

namespace formpad::printers {

namespace err = printer_error;
using Clock = std::chrono::steady_clock;

namespace {

// PWG media sizes are in hundredths of a millimetre, 2540 to the inch.
constexpr double kMediaUnitsPerPoint = 2540.0 / 72.0;

// How often a wait on the scheduler looks whether it is to give up.
constexpr double kWaitSliceSeconds = 0.05;

int OnSilence(http_t* /*http*/, void* data) {
  auto& limit = *static_cast<WaitLimit*>(data);
  if (limit.stopWaiting != nullptr && (*limit.stopWaiting)()) {
    limit.cutShort = true;
    return 0;
  }
  return Clock::now() < limit.deadline ? 1 : 0;
}

}  // namespace

const char* NoPassword(const char* /*prompt*/, http_t* /*http*/, const char* /*method*/,
                       const char* /*resource*/, void* /*data*/) {
  return nullptr;
}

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

SchedulerAnswer NotSent(const std::string& unknown, const std::string& said,
                        const WaitLimit& limit) {
  std::string reason = "nothing was sent: the scheduler did not tell " + unknown;
  if (!limit.cutShort) reason += ": " + (said.empty() ? std::string("no answer") : said);
  return {err::kNotReady, reason, limit.cutShort};
}

namespace {

void AddPrinterUri(const CupsLibrary& cups, ipp_t* request, const std::string& name) {
  char uri[HTTP_MAX_URI];
  // httpAssembleURI percent-encodes what needs it.
  const std::string resource = "/printers/" + name;
  cups.httpAssembleURI(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost",
                       cups.ippGetPort(), resource.c_str());
  cups.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
}

}  // namespace

std::string SchedulerAddress(const CupsLibrary& cups) {
  const std::string server = cups.cupsGetServer();
  return server.starts_with('/') ? server : server + ":" + std::to_string(cups.ippGetPort());
}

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
    failure = "cannot reach the CUPS scheduler at " + SchedulerAddress(cups) + ": " + words;
    return http;
  }
  cups.httpSetTimeout(http.get(), kWaitSliceSeconds, OnSilence, &limit);
  return http;
}

bool Succeeded(ipp_status_t status) {
  return status <= IPP_STATUS_OK_CONFLICTING;
}

std::string Said(const Reply& reply, std::string_view fallback) {
  return reply.words.empty() ? std::string(fallback) : reply.words;
}

namespace {

// Once for the scheduler to learn who the user is, once for TLS, once more.
constexpr int kSendTries = 3;

std::string Text(const CupsLibrary& cups, ipp_t* attributes, const char* name) {
  ipp_attribute_t* found = cups.ippFindAttribute(attributes, name, IPP_TAG_TEXT);
  const char* text = found != nullptr ? cups.ippGetString(found, 0, nullptr) : nullptr;
  return text != nullptr ? text : "";
}

// The IPP status libcups gives a request the scheduler refused over HTTP
// (_cupsSetHTTPError).
ipp_status_t StatusOfRefusal(http_status_t status) {
  switch (status) {
    case HTTP_STATUS_NOT_FOUND:
      return IPP_STATUS_ERROR_NOT_FOUND;
    case HTTP_STATUS_UNAUTHORIZED:
      return IPP_STATUS_ERROR_NOT_AUTHENTICATED;
    case HTTP_STATUS_CUPS_AUTHORIZATION_CANCELED:
      return IPP_STATUS_ERROR_CUPS_AUTHENTICATION_CANCELED;
    case HTTP_STATUS_FORBIDDEN:
      return IPP_STATUS_ERROR_FORBIDDEN;
    case HTTP_STATUS_BAD_REQUEST:
      return IPP_STATUS_ERROR_BAD_REQUEST;
    case HTTP_STATUS_REQUEST_TOO_LARGE:
      return IPP_STATUS_ERROR_REQUEST_VALUE;
    case HTTP_STATUS_NOT_IMPLEMENTED:
      return IPP_STATUS_ERROR_OPERATION_NOT_SUPPORTED;
    case HTTP_STATUS_NOT_SUPPORTED:
      return IPP_STATUS_ERROR_VERSION_NOT_SUPPORTED;
    case HTTP_STATUS_UPGRADE_REQUIRED:
      return IPP_STATUS_ERROR_CUPS_UPGRADE_REQUIRED;
    case HTTP_STATUS_CUPS_PKI_ERROR:
      return IPP_STATUS_ERROR_CUPS_PKI;
    default:
      return IPP_STATUS_ERROR_SERVICE_UNAVAILABLE;
  }
}

// The connection made anew where the next request could not go on it, as
// cupsSendRequest makes it: none (a connection made anew that failed), a
// request stopped in the middle, a scheduler that closed it after its
// answer, or anything to read on it before a request (the rest of an answer
// given up on, which Lost shuts, or the end of a connection the scheduler
// dropped while it was idle). On TLS, what waits may be the server's session
// tickets, which every TLS 1.3 handshake leaves, so only a shut connection,
// whose TLS is over, is looked at so.
bool Ready(const CupsLibrary& cups, http_t* http, std::chrono::milliseconds reconnect) {
  const char* connection = cups.httpGetField(http, HTTP_FIELD_CONNECTION);
  if (cups.httpGetFd(http) < 0 || cups.httpGetState(http) != HTTP_STATE_WAITING ||
      (connection != nullptr && strcasecmp(connection, "close") == 0) ||
      (cups.httpIsEncrypted(http) == 0 && cups.httpWait(http, 0) != 0)) {
    return cups.httpReconnect2(http, static_cast<int>(reconnect.count()), nullptr) == 0;
  }
  return true;
}

struct Request {
  ipp_t* ipp;
  const char* resource;
  std::string_view document;
};

// The request, its IPP message and the document after it, and the HTTP
// status the scheduler answers with: HTTP_STATUS_ERROR where none came;
// delivered once the whole of it went out. The proof of who the user is that
// an earlier request earned goes with each one. After a refusal libcups
// makes the connection anew itself (http_send, within its own 30 s).
http_status_t Post(const CupsLibrary& cups, http_t* http, const Request& request, bool& delivered) {
  cups.httpClearFields(http);
  cups.httpSetField(http, HTTP_FIELD_CONTENT_TYPE, "application/ipp");
  cups.httpSetField(http, HTTP_FIELD_AUTHORIZATION, cups.httpGetAuthString(http));
  cups.httpSetLength(http, cups.ippGetLength(request.ipp) + request.document.size());
  if (!cups.Post(http, request.resource)) return HTTP_STATUS_ERROR;
  cups.ippSetState(request.ipp, IPP_STATE_IDLE);
  for (ipp_state_t state = IPP_STATE_IDLE; state != IPP_STATE_DATA;) {
    state = cups.ippWrite(http, request.ipp);
    if (state == IPP_STATE_ERROR) return HTTP_STATUS_ERROR;
  }
  const std::string_view document = request.document;
  if (!document.empty() && cups.httpWrite2(http, document.data(), document.size()) !=
                               static_cast<ssize_t>(document.size())) {
    return HTTP_STATUS_ERROR;
  }
  delivered = true;
  http_status_t status = HTTP_STATUS_CONTINUE;
  while (status == HTTP_STATUS_CONTINUE) status = cups.httpUpdate(http);
  return status;
}

// Whether the request may go again: a 401 once the user is proven (libcups
// never asks for a password here: NoPassword), a 426 once the connection is
// encrypted.
bool Mended(const CupsLibrary& cups, http_t* http, http_status_t status, const char* resource) {
  if (status == HTTP_STATUS_UNAUTHORIZED) {
    return cups.cupsDoAuthentication(http, "POST", resource) == 0;
  }
  return status == HTTP_STATUS_UPGRADE_REQUIRED && cups.RequireEncryption(http);
}

// ippRead waits for the answer's body with httpWait, whose wait is the
// time-out's slice and asks nobody whether to wait on, so a body that comes
// a moment after its header (cupsd writes them apart) would be taken for no
// answer; httpRead2 asks the connection's time-out, as every other wait here.
ssize_t ReadAnswerBytes(void* source, ipp_uchar_t* buffer, std::size_t length) {
  const auto& [cups, http] = *static_cast<std::pair<const CupsLibrary*, http_t*>*>(source);
  std::size_t got = 0;
  while (got < length) {
    char* into = std::next(reinterpret_cast<char*>(buffer), static_cast<std::ptrdiff_t>(got));
    const ssize_t read = cups->httpRead2(http, into, length - got);
    if (read <= 0) break;
    got += static_cast<std::size_t>(read);
  }
  return static_cast<ssize_t>(got);
}

// What no answer came with: the connection's own failure, in words, unless
// it was the wait that ended. Nothing more is read from the connection: the
// rest of the answer may still come, and belongs to no later request.
Reply Lost(const CupsLibrary& cups, http_t* http, bool delivered) {
  Reply lost;
  lost.delivered = delivered;
  const int error = cups.httpGetError(http);
  cups.httpShutdown(http);
  if (error == EPIPE || error == ECONNRESET) {
    lost.words = "the scheduler closed the connection";
  } else if (error == EINVAL) {
    lost.words = "its answer could not be read";
  } else if (error != 0 && error != ETIMEDOUT && error != EAGAIN && error != EWOULDBLOCK) {
    lost.words = std::strerror(error);
  }
  return lost;
}

Reply Answer(const CupsLibrary& cups, http_t* http) {
  Attributes response(cups.ippNew(), cups.ippDelete);
  std::pair<const CupsLibrary*, http_t*> source{&cups, http};
  for (ipp_state_t state = IPP_STATE_IDLE; state != IPP_STATE_DATA;) {
    state = cups.ippReadIO(&source, ReadAnswerBytes, 1, nullptr, response.get());
    if (state == IPP_STATE_ERROR) return Lost(cups, http, true);
  }
  if (cups.httpGetState(http) != HTTP_STATE_WAITING) cups.httpFlush(http);
  Reply reply;
  reply.delivered = true;
  const ipp_status_t status = cups.ippGetStatusCode(response.get());
  reply.status = status;
  if (Succeeded(status)) {
    reply.answer = std::move(response);
    return reply;
  }
  reply.words = Text(cups, response.get(), "status-message");
  if (reply.words.empty()) reply.words = cups.ippErrorString(status);
  return reply;
}

}  // namespace

Reply SendWithin(const CupsLibrary& cups, http_t* http, std::chrono::milliseconds reconnect,
                 ipp_t* request, const char* resource, std::string_view document) {
  const Attributes sent(request, cups.ippDelete);
  if (!Ready(cups, http, reconnect)) return Lost(cups, http, false);
  // A local certificate is made anew whenever the scheduler starts, so one
  // kept from an earlier request may be stale (cupsDoIORequest).
  if (const char* proof = cups.httpGetAuthString(http);
      proof != nullptr && std::string_view(proof).starts_with("Local ")) {
    cups.httpSetAuthString(http, nullptr, nullptr);
  }
  const Request outgoing{request, resource, document};
  for (int tried = 1;; ++tried) {
    bool delivered = false;
    const http_status_t status = Post(cups, http, outgoing, delivered);
    if (status == HTTP_STATUS_OK) return Answer(cups, http);
    if (status == HTTP_STATUS_ERROR) return Lost(cups, http, delivered);
    cups.httpFlush(http);
    if (tried == kSendTries || !Mended(cups, http, status, resource)) {
      Reply refused;
      refused.status = StatusOfRefusal(status);
      refused.words = cups.httpStatusString(status);
      return refused;
    }
  }
}

Reply QueueAttributes(const CupsLibrary& cups, http_t* http, std::chrono::milliseconds reconnect,
                      const std::string& name) {
  ipp_t* request = cups.ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
  AddPrinterUri(cups, request, name);
  // The state for the readiness test, the rest for the queue's kind.
  static constexpr std::array<const char*, 7> kWanted{
      "printer-state",         "printer-is-accepting-jobs", "printer-state-reasons",
      "printer-state-message", "printer-make-and-model",    "printer-type",
      "member-names"};
  cups.ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                     static_cast<int>(kWanted.size()), nullptr, kWanted.data());
  return SendWithin(cups, http, reconnect, request, "/");
}

std::string NotDelivered(const Reply& reply, bool cutShort, bool overdue,
                         std::chrono::milliseconds limit) {
  std::string why = reply.words;
  if (why.empty() && cutShort) why = "stopped on its way";
  if (why.empty() && overdue) {
    why = "the wait of " + std::to_string(limit.count()) + " ms ran out";
  }
  return "the job did not reach the print scheduler: " +
         (why.empty() ? std::string("the connection failed") : why);
}

std::string StateNotTold(const Reply& reply, const std::string& said, const std::string& queue,
                         const std::string& server, std::chrono::milliseconds timeout) {
  if (reply.status == IPP_STATUS_ERROR_NOT_FOUND) return "no queue " + queue + " at " + server;
  const std::string scheduler = "the CUPS scheduler at " + server;
  if (!reply.answer && reply.status) return scheduler + " refused: " + said;
  const std::string within = " within " + std::to_string(timeout.count()) + " ms";
  // The queue's attributes came, and what it is could not be told after them.
  if (reply.answer) {
    return scheduler + " did not tell what queue " + queue + " is" +
           (said.empty() ? within : ": " + said);
  }
  return scheduler + " did not answer" + (said.empty() ? within : ": " + said);
}

void AddJob(const CupsLibrary& cups, ipp_t* request, const std::string& name, int jobId) {
  AddPrinterUri(cups, request, name);
  cups.ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", jobId);
  cups.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                    cups.cupsGetUser());
}

bool CancelOn(const CupsLibrary& cups, http_t* http, std::chrono::milliseconds reconnect,
              const std::string& queue, int jobId, bool& lost) {
  if (lost) return false;
  ipp_t* request = cups.ippNewRequest(IPP_OP_CANCEL_JOB);
  AddJob(cups, request, queue, jobId);
  const Reply reply = SendWithin(cups, http, reconnect, request, "/jobs/");
  lost = !reply.answer && !reply.status;
  return reply.answer != nullptr;
}

namespace {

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

}  // namespace

JobState JobStateOf(const CupsLibrary& cups, http_t* http, std::chrono::milliseconds reconnect,
                    const std::string& name, int jobId) {
  ipp_t* request = cups.ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
  AddJob(cups, request, name, jobId);
  static constexpr std::array<const char*, 3> kWanted{"job-state", "job-state-reasons",
                                                      "job-state-message"};
  cups.ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                     static_cast<int>(kWanted.size()), nullptr, kWanted.data());
  const Reply reply = SendWithin(cups, http, reconnect, request, "/");
  JobState job;
  ipp_t* response = reply.answer.get();
  if (response == nullptr) return job;
  job.answered = true;
  if (ipp_attribute_t* found = cups.ippFindAttribute(response, "job-state", IPP_TAG_ENUM)) {
    job.jobState = cups.ippGetInteger(found, 0);
  }
  job.reasons = Keywords(cups, response, "job-state-reasons");
  job.message = Text(cups, response, "job-state-message");
  return job;
}

namespace {

// One attribute of a job in a Get-Jobs answer, taken into the job.
void TakeJobAttribute(const CupsLibrary& cups, ipp_attribute_t* at, std::string_view named,
                      ListedJob& job) {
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

// Each job's attributes follow the one before them after a separator, which
// has no name.
std::vector<ListedJob> JobsIn(const CupsLibrary& cups, ipp_t* response) {
  std::vector<ListedJob> jobs;
  ListedJob job;
  for (ipp_attribute_t* at = cups.ippGetFirstAttribute(response);;
       at = cups.ippGetNextAttribute(response)) {
    const char* attribute = at != nullptr ? cups.ippGetName(at) : nullptr;
    if (attribute == nullptr) {
      if (job.id > 0) jobs.push_back(job);
      job = {};
      if (at == nullptr) return jobs;
      continue;
    }
    TakeJobAttribute(cups, at, attribute, job);
  }
}

}  // namespace

std::vector<ListedJob> ListJobs(const CupsLibrary& cups, http_t* http,
                                std::chrono::milliseconds reconnect, const std::string& name,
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
  const Reply reply = SendWithin(cups, http, reconnect, request, "/");
  answered = reply.answer != nullptr;
  if (!answered) return {};
  return JobsIn(cups, reply.answer.get());
}

std::optional<QueueDescription> Describe(const CupsLibrary& cups, http_t* http,
                                         std::chrono::milliseconds reconnect, ipp_t* attributes,
                                         std::string& said) {
  QueueDescription queue;
  queue.makeAndModel = Text(cups, attributes, "printer-make-and-model");
  if (ipp_attribute_t* type = cups.ippFindAttribute(attributes, "printer-type", IPP_TAG_ENUM)) {
    queue.isClass = (cups.ippGetInteger(type, 0) & CUPS_PRINTER_CLASS) != 0;
  }
  if (!queue.isClass) return queue;
  for (const std::string& member : Keywords(cups, attributes, "member-names", IPP_TAG_NAME)) {
    if (!IsQueueName(member)) {
      said = "its member " + member + " is no queue name";
      return std::nullopt;
    }
    ipp_t* request = cups.ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    AddPrinterUri(cups, request, member);
    cups.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
                      "printer-make-and-model");
    const Reply reply = SendWithin(cups, http, reconnect, request, "/");
    if (!reply.answer) {
      said = Said(reply, "");
      return std::nullopt;
    }
    queue.memberModels.push_back(Text(cups, reply.answer.get(), "printer-make-and-model"));
  }
  return queue;
}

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

namespace {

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

}  // namespace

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

SchedulerAnswer JobTaken(const CupsLibrary& cups, ipp_t* response, const std::string& identity) {
  SchedulerAnswer taken;
  taken.identity = identity;
  if (ipp_attribute_t* id = cups.ippFindAttribute(response, "job-id", IPP_TAG_INTEGER)) {
    taken.jobId = cups.ippGetInteger(id, 0);
  }
  return taken;
}

}  // namespace formpad::printers
