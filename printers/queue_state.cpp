#include "printers/queue_state.h"

#include <cups/ipp.h>

#include <algorithm>

namespace formpad::printers {
namespace {

namespace err = printer_error;

constexpr std::size_t kQueueNameLimit = 127;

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

bool HasText(const std::string& text) {
  return text.find_first_not_of(" \t\r\n") != std::string::npos;
}

// What the scheduler sets as the message of a queue stopped or rejecting
// with no reason given (cupsdisable or cupsreject without -r): the state's
// own words, which the remedy follows anyway.
bool IsStateWord(const std::string& message) {
  return message == "Paused" || message == "Rejecting Jobs";
}

bool AnyOutOfPaper(const std::vector<std::string>& reasons) {
  return std::any_of(reasons.begin(), reasons.end(), [](const std::string& reason) {
    const std::string_view keyword = WithoutSeverity(reason);
    return keyword == "media-empty" || keyword == "media-needed";
  });
}

}  // namespace

std::vector<QueueCondition> QueueConditions(const QueueState& state) {
  std::vector<QueueCondition> conditions;
  if (!state.answered) return {QueueCondition::kUnanswered};
  if (state.printerState == IPP_PSTATE_STOPPED) conditions.push_back(QueueCondition::kStopped);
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

namespace {

std::string ConditionWords(QueueCondition condition, const std::string& queue) {
  switch (condition) {
    case QueueCondition::kUnanswered:
      break;
    case QueueCondition::kStopped:
      return "the queue is stopped: cupsenable " + queue + " starts it";
    case QueueCondition::kRejecting:
      return "the queue is not accepting jobs: cupsaccept " + queue;
    case QueueCondition::kOutOfPaper:
      return "the printer is out of paper";
    case QueueCondition::kOfflineReport:
      return "the printer is off line";
  }
  return {};
}

}  // namespace

// A message a person or a backend gave comes first, as it names the cause
// (cupsdisable -r "out of forms"); the command that takes the queue up
// again follows it, since the message says nothing of that.
std::string QueueStateReason(const QueueState& state, std::string_view queueName) {
  if (!state.answered) return state.unanswered;
  const std::string queue(queueName);
  const bool messageGiven = HasText(state.message) && !IsStateWord(state.message);
  std::string words = messageGiven ? state.message : std::string();
  for (const QueueCondition condition : QueueConditions(state)) {
    const bool remedy =
        condition == QueueCondition::kStopped || condition == QueueCondition::kRejecting;
    const std::string told = ConditionWords(condition, queue);
    if (told.empty() || (messageGiven && !remedy)) continue;
    if (!words.empty()) words += "; ";
    words += told;
  }
  return words;
}

const ListedJob* FindAbandoned(const AbandonedJob& abandoned, const std::vector<ListedJob>& jobs) {
  if (abandoned.identity.empty()) return nullptr;
  const auto found = std::find_if(jobs.begin(), jobs.end(), [&abandoned](const ListedJob& job) {
    return job.identity == abandoned.identity;
  });
  return found != jobs.end() ? &*found : nullptr;
}

// The job's own words first, as they are about this job; the queue's when the
// job has none, as a backend's ERROR: line is the queue's message.
SchedulerAnswer JobFailure(const JobState& job, const QueueState& queue,
                           std::string_view queueName) {
  std::string_view what;
  switch (job.jobState) {
    case IPP_JSTATE_HELD:
      what = "CUPS holds the job";
      break;
    case IPP_JSTATE_STOPPED:
      what = "CUPS stopped the job";
      break;
    case IPP_JSTATE_CANCELED:
      what = "the job was cancelled";
      break;
    case IPP_JSTATE_ABORTED:
      what = "CUPS aborted the job";
      break;
    default:
      if (!queue.answered || queue.printerState != IPP_PSTATE_STOPPED) return {};
      what = "the queue stopped";
  }
  const int code = AnyOutOfPaper(job.reasons) || (queue.answered && AnyOutOfPaper(queue.reasons))
                       ? err::kOutOfPaper
                       : err::kGeneralFailure;
  std::string reason(what);
  if (queue.answered && HasText(queue.message) && !IsStateWord(queue.message)) {
    reason = queue.message;
  }
  if (HasText(job.message)) reason = job.message;
  // The job is not printed either way; the queue must be started for the
  // next one.
  if (queue.answered && queue.printerState == IPP_PSTATE_STOPPED) {
    reason += "; cupsenable " + std::string(queueName) + " starts the queue";
  }
  return {code, reason};
}

// What lpadmin and the scheduler accept: bytes from 0x80 up too, so
// "Büro" is a name.
bool IsQueueName(std::string_view name) {
  if (name.empty() || name.size() > kQueueNameLimit) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte > ' ' && byte != 0x7F && std::string_view("/\\?'\"#").find(c) == std::string::npos;
  });
}

std::string PrinterResource(std::string_view name) {
  constexpr std::string_view kHex = "0123456789ABCDEF";
  std::string resource = "/printers/";
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                       (byte >= '0' && byte <= '9') ||
                       std::string_view("-._~").find(c) != std::string::npos;
    if (plain) {
      resource += c;
    } else {
      resource += '%';
      resource += kHex[byte >> 4U];
      resource += kHex[byte & 0xFU];
    }
  }
  return resource;
}

FollowedEnd EndOfFollowed(const ListedJob* listed, const QueueState& queue) {
  if (listed == nullptr) {
    return {JobFate::kUnknown, "not known whether it printed: the scheduler no longer lists it"};
  }
  if (listed->jobState == IPP_JSTATE_COMPLETED) return {JobFate::kPrinted, {}};
  const JobState job{true, listed->jobState, listed->reasons, listed->message};
  // Held for a release (job-hold-until, an authentication the queue wants),
  // the job prints once released: it is the operator's to release or
  // cancel. Held after a failed try (retry-job), it is a failure like any.
  if (listed->jobState == IPP_JSTATE_HELD && HeldForRelease(listed->reasons)) {
    const std::string why = HasText(listed->message) ? ": " + listed->message : "";
    return {JobFate::kOpen, "held by CUPS" + why + "; it prints once released"};
  }
  const SchedulerAnswer failure = JobFailure(job, queue, listed->queue);
  if (failure.code == 0) return {};
  return {JobFate::kFailed, "not printed: " + failure.reason,
          listed->jobState < IPP_JSTATE_CANCELED};
}

FollowedEnd EndOfAbandoned(const ListedJob& listed) {
  if (listed.jobState == IPP_JSTATE_COMPLETED) {
    return {JobFate::kPrinted, "the abandoned form was printed after all"};
  }
  if (listed.jobState == IPP_JSTATE_PROCESSING)
    return {JobFate::kOpen, "the abandoned form is printing"};
  if (listed.jobState < IPP_JSTATE_CANCELED) {
    return {JobFate::kFailed, "the abandoned form was cancelled", true};
  }
  // Cancelled or aborted by someone else: not printed, which the operator,
  // told it may print, is told now.
  QueueState unasked;
  unasked.answered = false;
  const SchedulerAnswer ended =
      JobFailure({true, listed.jobState, listed.reasons, listed.message}, unasked, listed.queue);
  return {JobFate::kFailed, "the abandoned form was not printed: " + ended.reason};
}

bool HeldForRelease(const std::vector<std::string>& reasons) {
  return std::any_of(reasons.begin(), reasons.end(), [](const std::string& reason) {
    return reason == "job-hold-until-specified" || reason == "cups-held-for-authentication";
  });
}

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

}  // namespace formpad::printers
