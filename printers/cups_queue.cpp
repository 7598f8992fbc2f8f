#include "printers/cups_queue.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <thread>

#include "platform/printer_port.h"
#include "printers/cups_library.h"
#include "printers/scheduler_requests.h"

namespace formpad::printers {

namespace err = printer_error;
using Clock = std::chrono::steady_clock;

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
bool CupsQueue::Learn(const CupsLibrary& cups, http_t* http, ipp_t* attributes, std::string& said) {
  if (!kind_) {
    const std::optional<QueueDescription> queue = Describe(cups, http, timeout_, attributes, said);
    if (!queue) return false;
    kind_ = KindOf(*queue);
  }
  if (*kind_ == QueueKind::kRaw || TextOptions(cups, http).has_value()) return true;
  said = LastSchedulerError(cups, "");
  return false;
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
    // Set as soon as the library is there, before a first request could lead to a password prompt.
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
  const Reply reply = QueueAttributes(*cups, http.get(), timeout_, name_);
  if (reply.answer) {
    std::string said;
    Learn(*cups, http.get(), reply.answer.get(), said);
    return {};
  }
  if (reply.status != IPP_STATUS_ERROR_NOT_FOUND) return {};
  return {err::kFileNotFound, Said(reply, "no such queue")};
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
  const std::string server = SchedulerAddress(*cups);
  if (!FindName(http.get())) {
    unanswered.unanswered =
        cups->cupsGetError() == IPP_STATUS_ERROR_NOT_FOUND || Succeeded(cups->cupsGetError())
            ? "no default destination at " + server
            : LastSchedulerError(*cups, NoAnswerWithin(timeout_));
    return unanswered;
  }
  const Reply reply = QueueAttributes(*cups, http.get(), timeout_, name_);
  std::string said = Said(reply, "");
  if (reply.answer && Learn(*cups, http.get(), reply.answer.get(), said)) {
    return StateFrom(*cups, reply.answer.get());
  }
  unanswered.unanswered = StateNotTold(reply, said, name_, server, timeout_);
  return unanswered;
}

std::pair<JobState, QueueState> CupsQueue::AskJob(const CupsLibrary& cups, http_t* http,
                                                  int jobId) {
  QueueState queue;
  queue.answered = false;
  JobState job = JobStateOf(cups, http, timeout_, name_, jobId);
  if (job.answered) {
    if (const Reply reply = QueueAttributes(cups, http, timeout_, name_); reply.answer) {
      queue = StateFrom(cups, reply.answer.get());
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
  // does not get through leaves the job followed, to be tried again, and
  // after one lost on its way no other is sent on the connection.
  bool lost = false;
  const Cancel cancel = [cups, &http, timeout, &lost](const std::string& queue, int jobId) {
    return CancelOn(*cups, http.get(), timeout, queue, jobId, lost);
  };
  std::vector<ListedJob> jobs;
  std::vector<std::pair<std::string, QueueState>> states;
  if (!ListOpenJobs(*cups, http.get(), timeout, jobs, states)) return {};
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

// Each job is looked for on the queue it was sent to, which for the default
// destination may no longer be the default. The queue's own words stand for
// a job that ended with none of its own (a backend's ERROR: line), and its
// state for a job that waits. False when a listing went unanswered.
bool CupsQueue::ListOpenJobs(const CupsLibrary& cups, http_t* http,
                             std::chrono::milliseconds timeout, std::vector<ListedJob>& jobs,
                             std::vector<std::pair<std::string, QueueState>>& states) {
  for (const auto& [queue, firstJobId] : QueuesToList(abandoned_, followed_)) {
    bool answered = false;
    std::vector<ListedJob> listed = ListJobs(cups, http, timeout, queue, firstJobId, answered);
    if (!answered) return false;
    QueueState state;
    state.answered = false;
    const Reply reply = QueueAttributes(cups, http, timeout, queue);
    if (!reply.answer && !reply.status) return false;
    if (reply.answer) state = StateFrom(cups, reply.answer.get());
    for (ListedJob& job : listed) job.queue = queue;
    jobs.insert(jobs.end(), listed.begin(), listed.end());
    states.emplace_back(queue, std::move(state));
  }
  return true;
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
    // libcups makes a connection anew after a failure within its own 30 s,
    // which nothing cuts short; a new one here keeps the follow's limit.
    if (!job.answered || !queue.answered) http.reset();
    if (job.answered && job.jobState == IPP_JSTATE_COMPLETED) return {};
    // A job held for its release waits for it, which is told of later.
    if (job.answered && job.jobState == IPP_JSTATE_HELD && HeldForRelease(job.reasons)) return open;
    if (SchedulerAnswer failure = JobFailure(job, queue, name_); failure.code != 0) {
      return CancelledIfItCouldPrint(std::move(failure), job, jobId);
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

// A job that is over needs no cancelling; one pending on a stopped queue
// would print once the queue is started. One that cannot be cancelled stays
// open, so that its end is still told.
SchedulerAnswer CupsQueue::CancelledIfItCouldPrint(SchedulerAnswer failure, const JobState& job,
                                                   int jobId) {
  if (job.jobState < IPP_JSTATE_CANCELED && !CancelJob(name_, jobId)) {
    failure.reason += " (job " + std::to_string(jobId) + " may still print: cancel it)";
    failure.open = true;
  }
  return failure;
}

// A queue asked about before knows its kind; one printed to straight away
// is asked now. A text queue's options are read anew for each job.
std::optional<OutgoingJob> CupsQueue::Outgoing(const CupsLibrary& cups, http_t* http,
                                               std::string_view bytes, std::string& unknown,
                                               std::string& said) {
  if (!kind_) {
    const Reply reply = QueueAttributes(cups, http, timeout_, name_);
    said = Said(reply, "");
    if (!reply.answer || !Learn(cups, http, reply.answer.get(), said)) {
      unknown = "whether queue " + name_ + " has a driver";
      return std::nullopt;
    }
  }
  if (*kind_ == QueueKind::kRaw) return OutgoingJob{CUPS_FORMAT_RAW, std::string(bytes), {}};
  std::optional<std::vector<JobOption>> options = TextOptions(cups, http);
  if (!options) {
    unknown = "the options of queue " + name_;
    said = LastSchedulerError(cups, "");
    return std::nullopt;
  }
  return OutgoingJob{kTextFormat, TextJobDocument(bytes), std::move(*options)};
}

// One Print-Job request with the job in it, so the scheduler makes the job only
// once it has the whole of it.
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
  std::string said;
  const std::optional<OutgoingJob> job = Outgoing(*cups, http.get(), bytes, unknown, said);
  if (!job) return NotSent(unknown, said, limit);
  const std::string identity = "formpad " + token_ + " job " + std::to_string(++jobsSent_);
  ipp_t* request = PrintJobRequest(*cups, name_, title, identity, *job);
  const std::string resource = PrinterResource(name_);
  const Reply reply =
      SendWithin(*cups, http.get(), timeout_, request, resource.c_str(), job->document);
  if (reply.answer) return JobTaken(*cups, reply.answer.get(), identity);
  if (reply.status) return {err::kGeneralFailure, reply.words};
  // The request went out whole and no answer came back: the scheduler may
  // have made the job all the same, and is asked later. The scheduler makes
  // no job of one that did not go out whole.
  if (reply.delivered) {
    abandoned_.push_back({identity, name_, Clock::now(), ticket});
    return {err::kGeneralFailure, std::string(kNoAnswerMayPrint), limit.cutShort, 0, true};
  }
  return {err::kGeneralFailure,
          NotDelivered(reply, limit.cutShort, Clock::now() >= limit.deadline, waitLimit),
          limit.cutShort};
}

}  // namespace formpad::printers
