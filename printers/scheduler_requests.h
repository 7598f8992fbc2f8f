#pragma once

// The program's conversation with the CUPS scheduler, request by request: a
// connection that waits within a limit, the requests it sends (the queue's
// attributes, a job's state, the user's jobs, a Print-Job) and how their
// answers are read into the plain values of queue_state.h. CupsQueue holds
// the state between requests; this holds none.

#include <cups/cups.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "printers/cups_library.h"
#include "printers/cups_queue.h"
#include "printers/queue_state.h"
#include "printers/text_job.h"

namespace formpad::printers {

// What a text job's document is; its charset is the request's, UTF-8.
inline constexpr const char* kTextFormat = "text/plain";

using Connection = std::unique_ptr<http_t, decltype(&::httpClose)>;

using Attributes = std::unique_ptr<ipp_t, decltype(&::ippDelete)>;

// What a wait on the scheduler may last, and who may cut it short. libcups
// calls OnSilence whenever a slice has passed with nothing heard.
struct WaitLimit {
  std::chrono::steady_clock::time_point deadline;
  const std::function<bool()>* stopWaiting = nullptr;
  bool cutShort = false;
};

// libcups asks for a password on the terminal unless told otherwise, which
// would write into the middle of the full-screen editor. A queue that wants
// one refuses the job instead, with the scheduler's reason.
const char* NoPassword(const char* /*prompt*/, http_t* /*http*/, const char* /*method*/,
                       const char* /*resource*/, void* /*data*/);

// libcups leaves the status of the last success in place, with its words,
// when a request fails without an answer (a time-out, a connection lost):
// a status in the successful range is no failure's words. For what libcups
// asks itself (the default destination, a queue's options, a cancel).
std::string LastSchedulerError(const CupsLibrary& cups, std::string_view fallback);

std::string NoAnswerWithin(std::chrono::milliseconds limit);

// A job that was never sent, as the scheduler did not tell what it takes
// (said: in its words): nothing of it can print.
SchedulerAnswer NotSent(const std::string& unknown, const std::string& said,
                        const WaitLimit& limit);

// The scheduler as the user names it: its socket's path, or host:port, since
// two schedulers on one host differ by their ports alone.
std::string SchedulerAddress(const CupsLibrary& cups);

// A connection that waits no longer than the limit for the scheduler.
Connection Connect(const CupsLibrary& cups, std::chrono::milliseconds timeout, WaitLimit& limit,
                   std::string& failure);

bool Succeeded(ipp_status_t status);

// What a request came to: the scheduler's answer where it succeeded, else
// its status and its words (the status-message, or the name of the status,
// or of the HTTP one it refused the request with). No status where no
// answer came: the wait was over (and no words), or the connection failed
// (its error's words). Delivered once the whole request went out, whether an
// answer came or not: the scheduler may act on it all the same.
struct Reply {
  Attributes answer{nullptr, nullptr};
  std::optional<ipp_status_t> status;
  std::string words;
  bool delivered = false;
};

// The words of what happened, or the fallback where there are none.
std::string Said(const Reply& reply, std::string_view fallback);

// A request and the document after it, if any, sent and answered within the
// connection's own time-out. cupsDoRequest and cupsDoIORequest wait a fixed
// second for a "100 Continue" before that time-out is asked at all
// (cupsSendRequest), which a hung scheduler would cost every ask, a menu's
// draw and the Print-Job; this sends no Expect. Like them it frees the
// request, proves who the user is where the scheduler asks (a local
// certificate or the peer's credentials; never a password) and takes the
// connection to TLS where it must. A connection made anew on the way (the
// scheduler closed it, or wants it so) may take the reconnect time-out, the
// one the connection was made with.
Reply SendWithin(const CupsLibrary& cups, http_t* http, std::chrono::milliseconds reconnect,
                 ipp_t* request, const char* resource, std::string_view document = {});

// The queue's attributes.
Reply QueueAttributes(const CupsLibrary& cups, http_t* http, std::chrono::milliseconds reconnect,
                      const std::string& name);

// Why a job that did not go out whole failed: the connection's words, the
// wait stopped or over, or the connection failed. No job was made of it.
std::string NotDelivered(const Reply& reply, bool cutShort, bool overdue,
                         std::chrono::milliseconds limit);

// Why the queue's attributes did not tell its state (said: the scheduler's
// words, or libcups's where its own ask failed after them): the queue is not
// at the server, the scheduler refused, or it did not answer in time.
std::string StateNotTold(const Reply& reply, const std::string& said, const std::string& queue,
                         const std::string& server, std::chrono::milliseconds timeout);

void AddJob(const CupsLibrary& cups, ipp_t* request, const std::string& name, int jobId);

// Whether the job is cancelled; false too where the scheduler refused.
// Nothing is sent once a request on the connection was lost (lost), which
// libcups would make anew within its own 30 s, cut short by nothing.
bool CancelOn(const CupsLibrary& cups, http_t* http, std::chrono::milliseconds reconnect,
              const std::string& queue, int jobId, bool& lost);

// Asked while the operator waits for the editor, so within its limit.
JobState JobStateOf(const CupsLibrary& cups, http_t* http, std::chrono::milliseconds reconnect,
                    const std::string& name, int jobId);

// The user's jobs on the queue, every state (from firstJobId on, when it is
// above 0), or nothing with answered false.
std::vector<ListedJob> ListJobs(const CupsLibrary& cups, http_t* http,
                                std::chrono::milliseconds reconnect, const std::string& name,
                                int firstJobId, bool& answered);

// What the queue's attributes say of its kind. A class's members are asked
// about one by one, and nothing is known when one of them cannot be, with
// the scheduler's words in said.
std::optional<QueueDescription> Describe(const CupsLibrary& cups, http_t* http,
                                         std::chrono::milliseconds reconnect, ipp_t* attributes,
                                         std::string& said);

// The queue's options as any CUPS program prints with them: its defaults, and
// the system's and the user's lpoptions for it, read now.
std::optional<std::vector<JobOption>> DestinationOptions(const CupsLibrary& cups, http_t* http,
                                                         const std::string& name);

// The length of the queue's paper, by whichever of its names the option
// uses (PWG, IPP's older one, or the PPD's); a list of media ("Letter,
// Tray2") is named by its first size. A PPD's PageSize, which a user may set
// with lpoptions, wins over media, as the filters take it.
double PageLengthPoints(const CupsLibrary& cups, const std::vector<JobOption>& options);

// The Print-Job request for a job, its document to follow. The job's
// options come last: the scheduler refuses a request whose operation
// attributes do not all come before its job attributes.
ipp_t* PrintJobRequest(const CupsLibrary& cups, const std::string& queue, std::string_view title,
                       const std::string& identity, const OutgoingJob& job);

QueueState StateFrom(const CupsLibrary& cups, ipp_t* attributes);

// What a Print-Job's success says: the job's id, where the scheduler named
// it, and the identity it was sent under.
SchedulerAnswer JobTaken(const CupsLibrary& cups, ipp_t* response, const std::string& identity);

// A token for the identities of a queue's jobs (AbandonedJob): 16 hex digits.
std::string JobIdentityToken();

}  // namespace formpad::printers
